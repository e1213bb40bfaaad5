#pragma once

namespace kestrum {

// Builds the desktop shell, opens the main window and runs the event loop
// until the application exits. Returns the process exit status.
int run();

}  // namespace kestrum
