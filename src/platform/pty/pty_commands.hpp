#pragma once

#include <memory>

#include "base/worker_pool.hpp"
#include "platform/facilities.hpp"
#include "platform/pty/pty_service.hpp"
#include "terminal/commands.hpp"

namespace kestrum {

// pty.spawn, pty.read, pty.write, pty.resize, pty.kill, pty.exitstatus
void add_pty_commands(FacilityTable& table, PtyService& service);

// pty.spawn_session: an agent's terminal in one call, its session record, the
// tmux client's command and the login shell's environment made on a worker
// and the client spawned here, answering its pty id. Each round trip saved is
// one the page would wait out behind its own drawing.
void add_session_client_command(FacilityTable& table, PtyService& service, std::shared_ptr<TerminalState> state,
                                WorkerPool& workers);

}  // namespace kestrum
