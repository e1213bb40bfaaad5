#pragma once

#include <webkit2/webkit2.h>

#include "platform/config.hpp"

namespace kestrum {

// Serves the embedded interface at scheme://host/ (kestrum://localhost). The
// scheme is secure and CORS-enabled, so the page gets a proper origin for its
// module scripts and storage.
void register_asset_scheme(WebKitWebContext* web_context, const AppContext& app);

}  // namespace kestrum
