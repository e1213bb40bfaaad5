#include "terminal/scripts.hpp"

#include <cstdlib>
#include <thread>

#include "base/process.hpp"
#include "terminal/environment.hpp"
#include "terminal/tmux.hpp"

namespace kestrum {

namespace {

constexpr auto POLL = std::chrono::milliseconds(100);

std::expected<ProcessOutput, std::string> run_tmux(std::vector<std::string> args) {
  args.insert(args.begin(), tmux_program());
  return run_program(args);
}

}  // namespace

std::string script_shell() {
  const char* shell = std::getenv("SHELL");
  return shell && *shell == '/' ? shell : "/bin/sh";
}

std::expected<void, std::string> start_script(const ScriptStart& script) {
  // The command ends in a new line, never in a ";" that tmux would take for
  // the end of its own command.
  std::vector<std::string> variables;
  for (const auto& [name, value] : script.variables) variables.insert(variables.end(), {"-e", tmux_literal(name + "=" + value)});
  std::vector<std::string> respawn{"set-option", "-w", "-t", pane_target(script.session), "remain-on-exit", "on",
                                   ";", "respawn-pane", "-k", "-t", pane_target(script.session), "-c", tmux_format_literal(script.cwd)};
  respawn.insert(respawn.end(), variables.begin(), variables.end());
  respawn.insert(respawn.end(), {script_shell(), "-l", "-c", script.command + "\n"});
  // A new session starts on the default shell, which the script replaces
  // once the pane is kept past its end, so no end is missed.
  std::vector<std::string> fresh{"new-session", "-d", "-s", tmux_literal(script.session), "-c", tmux_format_literal(script.cwd)};
  fresh.insert(fresh.end(), variables.begin(), variables.end());
  fresh.push_back(";");
  fresh.insert(fresh.end(), respawn.begin(), respawn.end());
  auto started = run_tmux(fresh);
  if (!started) return std::unexpected("tmux could not start: " + started.error());
  if (started->success()) return {};
  // The session is there (an earlier run, or a view that attached to it):
  // its pane runs the script anew, and whoever watches it stays.
  auto again = run_tmux(respawn);
  if (!again) return std::unexpected("tmux could not start: " + again.error());
  if (!again->success()) return std::unexpected("tmux could not start the script: " + trim(utf8_lossy(again->err)));
  return {};
}

ScriptState script_state(const std::string& session) {
  // display-message answers for another session when this one is gone.
  auto shown = run_tmux({"display-message", "-p", "-t", pane_target(session),
                         "#{session_name}\t#{pane_dead}\t#{pane_dead_status}\t#{pane_dead_signal}"});
  if (!shown || !shown->success()) return {};
  std::string line = trim(utf8_lossy(shown->out));
  if (!line.starts_with(session + "\t")) return {};
  line.erase(0, session.size() + 1);
  ScriptState state{true, !line.starts_with("1"), std::nullopt};
  if (state.running) return state;
  auto first = line.find('\t'), second = line.find('\t', first + 1);
  std::string status = line.substr(first + 1, second - first - 1), signal = line.substr(second + 1);
  state.exit_code = !status.empty() ? std::atoi(status.c_str()) : 128 + std::atoi(signal.c_str());
  return state;
}

std::expected<ScriptState, std::string> run_script_to_end(const ScriptStart& script, std::chrono::milliseconds limit) {
  if (auto started = start_script(script); !started) return std::unexpected(started.error());
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto state = script_state(script.session);
    if (!state.running) return state;
    if (std::chrono::steady_clock::now() >= until) {
      stop_script(script.session);
      return std::unexpected("The script did not end within " + std::to_string(limit.count() / 1000) + " s and was stopped");
    }
    std::this_thread::sleep_for(POLL);
  }
}

void stop_script(const std::string& session) { (void)kill_tmux_session(session); }

Json to_json(const ScriptState& state) {
  return Json{{"exists", state.exists}, {"running", state.running},
              {"exitCode", state.exit_code ? Json(*state.exit_code) : Json(nullptr)}};
}

}  // namespace kestrum
