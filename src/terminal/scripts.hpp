#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "terminal/types.hpp"

namespace kestrum {

// A workspace's script runs in a tmux session of its own, through the user's
// login shell in the task's folder, like an agent: it outlives the window and
// is listed and ended like an agent's session. Its pane stays once the script
// ends, so its output and exit status can still be read.
struct ScriptStart {
  std::string session;  // the tmux session's name
  std::string cwd;
  std::string command;  // the workspace's command, handed to the shell as one argument
  EnvMap variables;     // KESTRUM_* for the script
};

struct ScriptState {
  bool exists = false;   // a session of that name is there
  bool running = false;  // and its script has not ended
  std::optional<int> exit_code;  // once ended: its status, 128 + the signal that ended it
};

// Starts the script anew, in the session of that name if there is one: what
// ran in its pane before is ended.
std::expected<void, std::string> start_script(const ScriptStart& script);
ScriptState script_state(const std::string& session);
// Starts the script and waits for its end, for `limit` at most, after which it is ended.
std::expected<ScriptState, std::string> run_script_to_end(const ScriptStart& script, std::chrono::milliseconds limit);
void stop_script(const std::string& session);

// The login shell scripts run through: SHELL when it names a program, else /bin/sh.
std::string script_shell();

Json to_json(const ScriptState& state);

}  // namespace kestrum
