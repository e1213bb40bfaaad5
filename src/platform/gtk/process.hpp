#pragma once

#include "platform/facilities.hpp"

namespace kestrum {

class Shell;

// process.exit (with a status), process.restart (a fresh instance, then exit)
void add_process_commands(FacilityTable& table, Shell& shell);

}  // namespace kestrum
