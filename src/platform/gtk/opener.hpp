#pragma once

#include <expected>
#include <string>

#include <gtk/gtk.h>

#include "platform/facilities.hpp"

namespace kestrum {

class Shell;

// Hands a URI to the desktop's default application for it.
std::expected<void, std::string> open_with_desktop(GtkWindow* parent, const std::string& uri);

// opener.open_url (http, https, mailto and tel only), opener.open_path,
// opener.reveal_item
void add_opener_commands(FacilityTable& table, Shell& shell);

}  // namespace kestrum
