#pragma once

#include <webkit2/webkit2.h>

#include "lib/config.hpp"

namespace kestrum {

class Shell;

// The web view for the app's own origin. It stays on that origin: a link to
// anywhere else that the user follows opens in the desktop's handler (when
// the opener allows its scheme), and any other navigation away is dropped.
// Its storage lives in the user's data and cache folders under the
// application identifier.
WebKitWebView* create_web_view(Shell& shell, WebKitUserContentManager* content);

// Whether a URI is on the app's own origin (scheme://host, no port or user).
bool is_app_origin(const AppConfig& config, const char* uri);

// The app's origin, or a blank document that takes its creator's origin.
bool is_app_uri(const AppConfig& config, const char* uri);

}  // namespace kestrum
