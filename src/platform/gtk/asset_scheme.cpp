#include "platform/gtk/asset_scheme.hpp"

#include <string>

namespace kestrum {

namespace {

void fail(WebKitURISchemeRequest* request, const std::string& message) {
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& app = *static_cast<const AppContext*>(data);
  g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri || g_strcmp0(g_uri_get_host(uri), app.config.host.c_str()) != 0)
    return fail(request, "unknown host");

  g_autofree char* path = g_uri_unescape_string(g_uri_get_path(uri), nullptr);
  const EmbeddedAsset* asset = app.assets.resolve(path ? path : "/");
  if (!asset) return fail(request, "the interface is not embedded");
  auto content = decompress(*asset);
  if (!content) return fail(request, content.error());

  auto size = content->size();
  auto* owned = new std::string(std::move(*content));
  g_autoptr(GBytes) body = g_bytes_new_with_free_func(
      owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);

  std::string type(content_type_for(asset->path));
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // Setting headers replaces the content type, and without one WebKit goes by
  // the path's extension: an in-app route would not be a document. So the
  // type goes into the headers and is set again after them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // The page can start programs, so it runs only its own code. A header holds
  // before any markup is parsed; with every response, a worker's script has it too.
  const std::string policy(embedded_content_policy());
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* web_context, const AppContext& app) {
  const char* scheme = app.config.scheme.c_str();
  webkit_web_context_register_uri_scheme(web_context, scheme, serve, const_cast<AppContext*>(&app), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace kestrum
