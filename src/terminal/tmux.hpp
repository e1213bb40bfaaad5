#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "terminal/types.hpp"

namespace kestrum {

// A tmux session to create, where, and a program to type into it.
struct TmuxSpawnArgs {
  std::string session_name;
  std::string cwd;
  std::optional<std::string> command;
  // Set in the new session's environment for the command to name. A shell's
  // first prompt is typed by the window once the shell shows its prompt.
  std::optional<std::string> first_prompt;
  // The size the program starts at before a client shows it; 0 leaves it to tmux.
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;

  // The arguments of `tmux new-session -d` that also sets the session up and
  // types the command. tmux stops the list at a duplicate session, so the
  // keys only ever reach the session this run created.
  std::vector<std::string> new_session_args() const;
  std::pair<std::string, std::vector<std::string>> new_detached_command() const;
};

// Creates the session, run with `env` (the one a terminal's client gets),
// unless a session of that name exists; either way nothing is typed into a
// session that was running already.
std::expected<void, std::string> start_detached_session(const TmuxSpawnArgs& spawn, const EnvMap& env);
// The client that shows a session; it neither creates nor types.
std::pair<std::string, std::vector<std::string>> attach_command(const std::string& name);

// Session targets name the session exactly: a bare name would also match by
// prefix or pattern and reach another agent's session.
std::string session_target(const std::string& name);
// An argument tmux keeps as it is: one that ends in ";" would end a command.
std::string tmux_literal(std::string arg);
// A start directory, which tmux also reads for #{} formats.
std::string tmux_format_literal(const std::string& text);
std::string pane_target(const std::string& name);

// One session's part of a batched capture: its pane's command and screen,
// each after a marker line.
std::vector<std::string> capture_commands(const std::string& name, const std::string& command_marker,
                                          const std::string& pane_marker);
std::string capture_marker(const std::string& nonce, std::size_t index, char part);
// The snapshots of `count` sessions captured in order, marked with `nonce`
// and ended by the marker of index `count`, that came out whole.
std::vector<TmuxPaneSnapshot> parse_captures(std::string_view out, std::size_t count, const std::string& nonce);

// The lines of tmux's output, without their line ends ("\r\n" too).
std::vector<std::string> lines_of(std::string_view text);

bool session_exists(const std::string& name);
std::expected<void, std::string> kill_tmux_session(const std::string& name);
std::expected<std::set<std::string>, std::string> list_active_sessions();

// The foreground program of the session's pane, trimmed; fails only when tmux
// cannot be started (a failing tmux yields what it printed, usually nothing).
std::expected<std::string, std::string> read_pane_command(const std::string& name);
// The process id of each session's first pane, by session name; empty when no server runs.
std::expected<std::map<std::string, int>, std::string> list_pane_pids();

// The pane's visible screen as tmux prints it; fails only when tmux cannot start.
std::expected<std::string, std::string> capture_pane(const std::string& name);

// Up to `lines` of the pane's history, above its screen, oldest first: wrapped
// lines joined, with their colours and attributes, trailing blanks dropped.
// Empty when the pane has none; fails only when tmux cannot start.
std::expected<std::vector<std::string>, std::string> capture_history(const std::string& name, std::uint32_t lines);

// Snapshots of the given sessions, which the caller found alive, in one tmux
// run where it can: the answer equals reading and capturing each in turn.
std::map<std::string, TmuxPaneSnapshot> capture_panes(const std::vector<std::string>& names);

}  // namespace kestrum
