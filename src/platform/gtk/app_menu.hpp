#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/facilities.hpp"

namespace kestrum {

class Shell;

// "CmdOrCtrl+Shift+Q" → "<Control><Shift>q" for gtk_accelerator_parse.
std::expected<std::string, std::string> gtk_accelerator(std::string_view accelerator);

// menu.set_app_menu: builds a native menu bar from items, separators and
// submenus; an activated item is reported as the "menu-item-activated" event.
void add_menu_commands(FacilityTable& table, Shell& shell);

}  // namespace kestrum
