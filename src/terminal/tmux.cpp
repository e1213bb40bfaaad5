/*
 * Drives the local tmux: escapes arguments so tmux keeps them literal, builds exact targets and
 * session-start sequences, and reads sessions, pane pids, pane commands, screens and history.
 * Several calls chain tmux commands with ";" in a single run. capture_panes builds on
 * capture_batch, which fences each pane's output with nonce markers that parse_captures splits
 * apart. When a session breaks the chain, capture_panes captures that one alone with capture_one,
 * then goes on with the rest. A tmux that cannot be started is an error, while a tmux that exits
 * unsuccessfully, as with no server, mostly reads as empty.
 */
#include "terminal/tmux.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/process.hpp"
#include "terminal/commands.hpp"
#include "terminal/conversations.hpp"
#include "terminal/environment.hpp"

namespace kestrum {

namespace {

// tmux reads an argument that ends in ";" as a command separator; a
// backslash before it keeps the text literal.
std::string literal(std::string arg) {
  // Only a trailing ";" is escaped: "a;" becomes "a\;", while "a;b" is left as it is.
  if (arg.ends_with(';')) arg.insert(arg.size() - 1, "\\");
  return arg;
}


// tmux expands #{...} formats in a start directory; "##" is a literal "#".
std::string format_literal(const std::string& text) {
  // Doubles each "#" before the trailing-";" escape: "/x#1;" becomes "/x##1\;".
  std::string escaped;
  for (char c : text) {
    escaped.push_back(c);
    if (c == '#') escaped.push_back('#');
  }
  return literal(escaped);
}

}  // namespace

std::string tmux_literal(std::string arg) { return literal(std::move(arg)); }
std::string tmux_format_literal(const std::string& text) { return format_literal(text); }

// A leading "=" asks tmux for this exact session name rather than a prefix match. pane_target adds
// ":", which selects the session's current window and its active pane.
std::string session_target(const std::string& name) { return literal("=" + name); }
std::string pane_target(const std::string& name) { return literal("=" + name + ":"); }

// Nonce "u", index 2 and part 'p' give "u:2:p".
std::string capture_marker(const std::string& nonce, std::size_t index, char part) {
  return nonce + ":" + std::to_string(index) + ":" + part;
}

// The two marker display-messages have no target and only echo their text. Between them comes the
// pane's current command, then its screen with wrapped lines joined (-J).
std::vector<std::string> capture_commands(const std::string& name, const std::string& command_marker,
                                          const std::string& pane_marker) {
  return {"display-message", "-p", command_marker, ";",
          "display-message", "-p", "-t", pane_target(name), "#{pane_current_command}", ";",
          "display-message", "-p", pane_marker, ";",
          "capture-pane", "-p", "-J", "-t", pane_target(name)};
}

// find_line accepts a marker only as a whole line: at offset 0 or after a newline, and followed by
// a newline. Pane i's screen runs from its 'p' marker to the 'c' marker of i + 1, which is why
// capture_batch prints a closing marker numbered count. For count 2 the output is "N:0:c",
// command, "N:0:p", screen, "N:1:c", command, "N:1:p", screen, "N:2:c", giving two snapshots.
// Parsing stops at the first missing marker.
std::vector<TmuxPaneSnapshot> parse_captures(std::string_view out, std::size_t count, const std::string& nonce) {
  auto marker = [&](std::size_t index, char part) { return capture_marker(nonce, index, part); };
  auto find_line = [&](const std::string& line, std::size_t from) {
    for (auto at = out.find(line + "\n", from); at != std::string_view::npos; at = out.find(line + "\n", at + 1))
      if (at == 0 || out[at - 1] == '\n') return at;
    return std::string_view::npos;
  };
  std::vector<TmuxPaneSnapshot> snapshots;
  std::size_t at = find_line(marker(0, 'c'), 0);
  for (std::size_t i = 0; i < count && at != std::string_view::npos; ++i) {
    std::size_t command_start = at + marker(i, 'c').size() + 1;
    std::size_t pane_marker = find_line(marker(i, 'p'), command_start);
    if (pane_marker == std::string_view::npos) break;
    std::size_t content_start = pane_marker + marker(i, 'p').size() + 1;
    std::size_t next = find_line(marker(i + 1, 'c'), content_start);
    if (next == std::string_view::npos) break;
    // The screen keeps its raw text, trailing newline included; only the command is trimmed.
    snapshots.push_back({utf8_lossy(out.substr(content_start, next - content_start)),
                         trim(utf8_lossy(out.substr(command_start, pane_marker - command_start)))});
    at = next;
  }
  return snapshots;
}

// Splits on "\n" and drops one "\r" at each line's end. A trailing newline adds no empty last
// line, but inner empty lines stay: "a\r\n\nb\n" gives {"a", "", "b"}, and empty text gives none.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

namespace {

std::expected<ProcessOutput, std::string> run_tmux(std::vector<std::string> args) {
  args.insert(args.begin(), tmux_program());
  return run_program(args);
}


// Two separate runs; if either fails, that field is left empty instead of reporting an error.
TmuxPaneSnapshot capture_one(const std::string& name) {
  TmuxPaneSnapshot snapshot;
  snapshot.current_command = read_pane_command(name).value_or("");
  snapshot.content = capture_pane(name).value_or("");
  return snapshot;
}

// One tmux run for all names: fenced by markers printed between the
// commands. tmux drops the rest of a sequence after a failing command (a
// session that ended since it was listed), so this answers the snapshots
// that came out whole, in order, and the caller goes on from the first
// missing one.
std::vector<TmuxPaneSnapshot> capture_batch(const std::vector<std::string>& names) {
  // A fresh uuid per batch keeps the markers from matching text already on a screen.
  const std::string nonce = new_uuid();
  std::vector<std::string> args;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!args.empty()) args.push_back(";");
    auto piece = capture_commands(names[i], capture_marker(nonce, i, 'c'), capture_marker(nonce, i, 'p'));
    args.insert(args.end(), piece.begin(), piece.end());
  }
  args.insert(args.end(), {";", "display-message", "-p", capture_marker(nonce, names.size(), 'c')});
  auto result = run_tmux(args);
  // The exit status is not checked, so the snapshots that finished before a failing command are
  // still parsed; if tmux cannot start at all, none are.
  if (!result) return {};
  return parse_captures(result->out, names.size(), nonce);
}

}  // namespace

// set-clipboard "on" lets a program in a pane read tmux's paste buffer back
// as typed input with one escape sequence; "external" still hands the
// user's own copies on to the terminal.
std::vector<std::string> TmuxSpawnArgs::new_session_args() const {
  // The size is passed only when both values are positive. The first prompt goes into the
  // session's environment through -e. status and mouse are set server-wide with -g, and
  // set-clipboard server-wide with -s, on every start.
  const TmuxSpawnArgs& spawn = *this;
  std::vector<std::string> args{"new-session", "-d", "-s", literal(spawn.session_name), "-c", format_literal(spawn.cwd)};
  if (spawn.cols > 0 && spawn.rows > 0)
    args.insert(args.end(), {"-x", std::to_string(spawn.cols), "-y", std::to_string(spawn.rows)});
  if (spawn.first_prompt) args.insert(args.end(), {"-e", literal(std::string(FIRST_PROMPT_VARIABLE) + "=" + *spawn.first_prompt)});
  args.insert(args.end(), {";", "set", "-g", "status", "off", ";", "set", "-g", "mouse", "off",
                           ";", "set", "-s", "set-clipboard", "external"});
  // The command is typed into the pane's shell and Enter pressed, so that shell runs it as input.
  if (spawn.command) args.insert(args.end(), {";", "send-keys", "-t", pane_target(spawn.session_name), literal(*spawn.command), "Enter"});
  return args;
}

std::pair<std::string, std::vector<std::string>> TmuxSpawnArgs::new_detached_command() const {
  return {tmux_program(), new_session_args()};
}

std::expected<void, std::string> start_detached_session(const TmuxSpawnArgs& spawn, const EnvMap& env) {
  // run_program takes the program as its first argument.
  auto [program, args] = spawn.new_detached_command();
  args.insert(args.begin(), program);
  // The first session also starts the server, which hands `env` on to every pane.
  auto result = run_program(args, spawn.cwd, env);
  if (!result) return std::unexpected("Failed to start tmux: " + result.error());
  // Another start made it meanwhile: tmux stopped at "duplicate session", before any key.
  if (result->success() || session_exists(spawn.session_name)) return {};
  return std::unexpected("tmux could not create the session: " + trim(utf8_lossy(result->err)));
}

std::pair<std::string, std::vector<std::string>> attach_command(const std::string& name) {
  return {tmux_program(), {"attach-session", "-t", session_target(name)}};
}

std::expected<std::map<std::string, int>, std::string> list_pane_pids() {
  auto result = run_tmux({"list-panes", "-a", "-F", "#{session_name}\t#{pane_pid}"});
  if (!result) return std::unexpected("Failed to list tmux panes: " + result.error());
  std::map<std::string, int> pids;
  if (!result->success()) return pids;  // no server running
  // Each line is "name\tpid", split at the last tab. A pid of 0 or one that does not parse is
  // skipped.
  for (const auto& line : lines_of(utf8_lossy(result->out))) {
    auto tab = line.rfind('\t');
    if (tab == std::string::npos) continue;
    int pid = std::atoi(line.c_str() + tab + 1);
    if (pid > 0) pids.emplace(line.substr(0, tab), pid);  // the first pane of a session stays
  }
  return pids;
}

// False both when tmux cannot run and when there is no such session.
bool session_exists(const std::string& name) {
  auto result = run_tmux({"has-session", "-t", session_target(name)});
  return result && result->success();
}

std::expected<void, std::string> kill_tmux_session(const std::string& name) {
  auto result = run_tmux({"kill-session", "-t", session_target(name)});
  if (!result) return std::unexpected("Failed to kill tmux session: " + result.error());
  if (!result->success()) return std::unexpected("Failed to kill session: " + utf8_lossy(result->err));
  return {};
}

// Held as a set, so the names come sorted and without duplicates.
std::expected<std::set<std::string>, std::string> list_active_sessions() {
  auto result = run_tmux({"list-sessions", "-F", "#{session_name}"});
  if (!result) return std::unexpected("Failed to list tmux sessions: " + result.error());
  if (!result->success()) return std::set<std::string>{};  // no server running
  auto lines = lines_of(utf8_lossy(result->out));
  return std::set<std::string>(lines.begin(), lines.end());
}

// The exit status is not checked; the trimmed output is returned either way.
std::expected<std::string, std::string> read_pane_command(const std::string& name) {
  auto result = run_tmux({"display-message", "-p", "-t", pane_target(name), "#{pane_current_command}"});
  if (!result) return std::unexpected(result.error());
  return trim(utf8_lossy(result->out));
}

std::expected<std::string, std::string> capture_pane(const std::string& name) {
  auto result = run_tmux({"capture-pane", "-p", "-J", "-t", pane_target(name)});
  if (!result) return std::unexpected(result.error());
  return utf8_lossy(result->out);
}

// tmux captures from the screen's first line when the history it is asked
// for is empty, so the size comes first, in the same run.
std::expected<std::vector<std::string>, std::string> capture_history(const std::string& name, std::uint32_t lines) {
  // Zero lines asks nothing of tmux.
  if (lines == 0) return std::vector<std::string>{};
  // -S -N starts N lines back in the history, -E -1 ends just above the visible screen, and -e
  // keeps escape sequences. With N = 3 the output "120\nA\nB\nC\n" gives {"A", "B", "C"}; a
  // leading "0" gives nothing.
  auto result = run_tmux({"display-message", "-p", "-t", pane_target(name), "#{history_size}", ";", "capture-pane", "-p",
                          "-e", "-J", "-S", "-" + std::to_string(lines), "-E", "-1", "-t", pane_target(name)});
  if (!result) return std::unexpected(result.error());
  auto captured = lines_of(utf8_lossy(result->out));
  if (!result->success() || captured.empty() || captured.front() == "0") return std::vector<std::string>{};
  captured.erase(captured.begin());
  // Trailing spaces go; an all-space line becomes empty, since npos + 1 is 0.
  for (auto& line : captured) line.erase(line.find_last_not_of(' ') + 1);
  return captured;
}

// Repeated names are dropped, keeping the first order. Each pass batches the remaining names,
// stores the whole snapshots, and captures the first missing name alone. With a, b and c where b
// has ended, a comes from the batch, b from capture_one with empty fields, and c from a new batch.
// Every name gets an entry, and each pass moves forward by at least one.
std::map<std::string, TmuxPaneSnapshot> capture_panes(const std::vector<std::string>& names) {
  std::vector<std::string> pending;
  for (const auto& name : names)
    if (std::find(pending.begin(), pending.end(), name) == pending.end()) pending.push_back(name);

  std::map<std::string, TmuxPaneSnapshot> snapshots;
  auto next = pending.begin();
  while (next != pending.end()) {
    auto batch = capture_batch(std::vector<std::string>(next, pending.end()));
    for (auto& snapshot : batch) snapshots[*next++] = std::move(snapshot);
    if (next != pending.end()) {
      snapshots[*next] = capture_one(*next);
      ++next;
    }
  }
  return snapshots;
}

}  // namespace kestrum
