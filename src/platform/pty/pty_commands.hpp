#pragma once

#include "platform/facilities.hpp"
#include "platform/pty/pty_service.hpp"

namespace kestrum {

// pty.spawn, pty.read, pty.write, pty.resize, pty.kill, pty.exitstatus
void add_pty_commands(FacilityTable& table, PtyService& service);

}  // namespace kestrum
