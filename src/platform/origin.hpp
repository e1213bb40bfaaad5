#pragma once

#include "platform/config.hpp"

namespace kestrum {

// Whether a URI is on the app's own origin: the same scheme, host and port,
// and no user information.
bool is_app_origin(const AppConfig& config, const char* uri);

// The app's origin, or a blank document, which takes its creator's origin.
bool is_app_uri(const AppConfig& config, const char* uri);

}  // namespace kestrum
