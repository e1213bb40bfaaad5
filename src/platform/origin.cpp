/*
 * Decides whether a URI belongs to the app by rebuilding its origin from the parsed URI and
 * comparing it with the configured one.
 */
#include "platform/origin.hpp"

#include <glib.h>

#include <string>

namespace kestrum {

bool is_app_origin(const AppConfig& config, const char* uri) {
  if (!uri) return false;
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  // A URI without a host, such as a data: URI, or with user information is never the app's.
  if (!parsed || !g_uri_get_host(parsed) || g_uri_get_userinfo(parsed)) return false;
  // The scheme is lowered so that "HTTPS" and "https" compare equal.
  g_autofree char* scheme = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
  std::string origin = std::string(scheme) + "://" + g_uri_get_host(parsed);
  // A port written in the URI stays in the string, so it must match how config.origin() writes its
  // port.
  if (g_uri_get_port(parsed) != -1) origin += ":" + std::to_string(g_uri_get_port(parsed));
  return origin == config.origin();
}

bool is_app_uri(const AppConfig& config, const char* uri) {
  return g_strcmp0(uri, "about:blank") == 0 || g_strcmp0(uri, "about:srcdoc") == 0 || is_app_origin(config, uri);
}

}  // namespace kestrum
