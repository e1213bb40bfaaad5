/*
 * Downloads an update URL through libcurl, streaming the body into a caller's sink. The URL must
 * be https, or http to a loopback host, and redirects may go only to https, at most five times.
 * Two callbacks share one Transfer record: one counts bytes and hands them to the sink, aborting
 * past the size limit or when the sink refuses; the other aborts once the stop flag is set. After
 * the transfer, the first cause that applies is reported: too large, refused, stopped, and only
 * then libcurl's own error.
 */
#include "platform/updater/fetch.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kestrum {

namespace {

// These deleters tie curl_url_cleanup and curl_easy_cleanup to unique_ptr, so every return path
// frees the handle.
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// An address, not a name that merely starts like one ("127.example.com").
bool loopback_host(const std::string& host) {
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return (ntohl(address.s_addr) >> 24) == 127;
  return host == "localhost" || host == "[::1]";
}

// Holds references into fetch's frame, which stay valid only during curl_easy_perform.
struct Transfer {
  const FetchLimits& limits;
  const std::atomic<bool>& stop;
  const std::function<bool(std::string_view)>& sink;
  std::size_t received = 0;
  bool too_large = false;
  bool refused = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  transfer.received += length;
  // The count includes this chunk before the check, so a chunk that would cross the limit is
  // rejected whole: with a limit of 100 and 90 bytes already received, a 20-byte chunk makes 110,
  // and the sink never sees it.
  if (transfer.received > transfer.limits.max_bytes) {
    transfer.too_large = true;
    // Returning less than the chunk's length makes libcurl abort the transfer with a write error.
    return 0;
  }
  if (!transfer.sink(std::string_view(data, length))) {
    transfer.refused = true;
    return 0;
  }
  return length;
}

std::unexpected<std::string> stopped(const std::string& url) {
  return std::unexpected("the fetch of " + url + " was stopped: the app is quitting");
}

// libcurl calls this while the transfer waits too, so a stop ends a stalled one.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.load() ? 1 : 0;
}

}  // namespace

std::expected<void, std::string> check_update_url(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return std::unexpected("not a URL: " + url);
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  // An absent scheme or host comes back null and is compared as an empty string.
  std::string scheme_text = scheme ? scheme : "", host_text = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (scheme_text == "https" || (scheme_text == "http" && loopback_host(host_text))) return {};
  return std::unexpected("updates are fetched only over https, not from " + url);
}

std::expected<void, std::string> fetch(const std::string& url, const FetchLimits& limits, const std::atomic<bool>& stop,
                                       const std::function<bool(std::string_view)>& sink) {
  if (auto allowed = check_update_url(url); !allowed) return allowed;
  // A stop that was set before the transfer began skips libcurl entirely.
  if (stop.load()) return stopped(url);
  // Global set-up is not thread-safe in every libcurl build; do it once.
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("cannot start a download"));
  Transfer transfer{limits, stop, sink};
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);  // time-outs must not raise signals in a threaded host
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  // A redirect may not step down from https.
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // With this option, an HTTP status of 400 or above fails the transfer instead of streaming an
  // error page into the sink.
  curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "kestrum-updater");
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &transfer);

  CURLcode result = curl_easy_perform(curl.get());
  // These flags are checked before result because libcurl reports the callback aborts only as a
  // generic write error.
  if (transfer.too_large)
    return std::unexpected(url + " is larger than " + std::to_string(limits.max_bytes) + " bytes");
  if (transfer.refused) return std::unexpected("cannot store what " + url + " sent");
  if (stop.load()) return stopped(url);
  if (result != CURLE_OK)
    return std::unexpected("cannot fetch " + url + ": " + (error[0] ? error : curl_easy_strerror(result)));
  return {};
}

}  // namespace kestrum
