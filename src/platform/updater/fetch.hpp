#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace kestrum {

struct FetchLimits {
  std::chrono::milliseconds connect_timeout;
  std::chrono::milliseconds total_timeout;
  std::size_t max_bytes;
};

// Releases come only over https; plain http is let through to a loopback
// host, where the tests serve their own.
std::expected<void, std::string> check_update_url(const std::string& url);

// GETs the URL, handing the body to `sink` piece by piece; fails on any
// transport error, an HTTP status of 400 or more, a body over the limit,
// a sink that answers false, or `stop` becoming true (checked at least once
// a second, also while nothing arrives).
std::expected<void, std::string> fetch(const std::string& url, const FetchLimits& limits, const std::atomic<bool>& stop,
                                       const std::function<bool(std::string_view)>& sink);

}  // namespace kestrum
