#pragma once

#include <string>

#include <gtk/gtk.h>

#include "platform/facilities.hpp"

namespace kestrum {

class Shell;

// dialog.ask (Yes/No), dialog.confirm (OK/Cancel), dialog.message,
// dialog.open_folder; each modal to the main window.
void add_dialog_commands(FacilityTable& table, Shell& shell);

// An error the user must know of before using the app, with one OK button.
void show_error(GtkWindow* parent, const std::string& title, const std::string& message);

}  // namespace kestrum
