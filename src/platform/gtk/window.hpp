#pragma once

#include <gtk/gtk.h>

#include "platform/config.hpp"
#include "platform/facilities.hpp"

namespace kestrum {

class Shell;

// A window with the configured size limits. Transparency exists for macOS
// vibrancy; on Linux there is nothing to show through, so the window stays opaque.
GtkWindow* create_window(const WindowConfig& config);

// macOS chrome: the transparent title bar with the content beneath it and the
// window buttons at the configured position. Linux window managers draw their
// own title bar, so there is nothing to change; a macOS backend fills this in.
bool apply_overlay_title_bar(GtkWindow* window, const WindowConfig& config);

// window.close (a close request, as from the title bar), window.destroy,
// window.start_dragging, window.set_effects, window.request_attention
// (the urgency hint, while the window is not active), window.is_active; the
// shell emits "window-active-changed" {active} as it changes
void add_window_commands(FacilityTable& table, Shell& shell);

}  // namespace kestrum
