#pragma once

#include <webkit2/webkit2.h>

#include "platform/config.hpp"

namespace kestrum {

class Shell;

// The web view for the app's own origin. It stays on that origin: a link to
// anywhere else that the user follows opens in the desktop's handler (when
// the opener allows its scheme), and any other navigation away is dropped.
// Its storage lives in the user's data and cache folders under the
// application identifier.
WebKitWebView* create_web_view(Shell& shell, WebKitUserContentManager* content);

}  // namespace kestrum
