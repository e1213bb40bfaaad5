#pragma once

#include "platform/facilities.hpp"

namespace kestrum {

class Shell;

// dialog.ask (Yes/No), dialog.confirm (OK/Cancel), dialog.message,
// dialog.open_folder; each modal to the main window.
void add_dialog_commands(FacilityTable& table, Shell& shell);

}  // namespace kestrum
