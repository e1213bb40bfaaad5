/*
 * Manages tmux sessions on an SSH host by sending it shell scripts and reading their output. It
 * checks a workspace folder, polls sessions and captures their panes, reads Claude Code
 * conversation files in pieces, kills sessions, reads a screen, pastes text and builds the attach
 * command. Most scripts start with the host's login PATH, which is read once per host and kept in
 * a mutex-guarded map until check_remote_workspace reads it again. Each run tags the lines it
 * parses with a fresh UUID, since start-up files may print anything.
 */
#include "terminal/remote.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <set>

#include "terminal/commands.hpp"
#include "terminal/conversations.hpp"
#include "terminal/tmux.hpp"

namespace kestrum {

namespace {

SessionError failure_error(const SshFailure& failure) {
  return {failure.needs_login ? "HOST_NEEDS_LOGIN" : "HOST_UNREACHABLE", failure.message};
}

// The text after `prefix` on the last line that starts with it; start-up
// files may print anything around it.
std::optional<std::string> tagged_line(std::string_view out, const std::string& prefix) {
  // Later matches replace earlier ones. With lines "Xa" and "Xb" and the prefix "X", the answer is
  // "b".
  std::optional<std::string> found;
  for (const auto& line : lines_of(out))
    if (line.starts_with(prefix)) found = line.substr(prefix.size());
  return found;
}

// The PATH the host's login shell sets up, read afresh by a check and kept for
// the calls after it, so that a poll stays one plain run.
std::mutex login_paths_mutex;
std::map<std::string, std::string> login_paths;

std::expected<std::string, SessionError> read_login_path(const SshHost& host) {
  const std::string nonce = new_uuid();
  // The leading newline puts the tag at the start of a line even when the start-up output did not
  // end with one.
  const std::string inner = "printf '\\n%s%s\\n' " + nonce + " \"$PATH\"";
  // The host's $SHELL, or /bin/sh, runs as an interactive login shell with no input and its errors
  // dropped. This run gets no prelude, since it is what produces one.
  auto result = run_on_host(host, "\"${SHELL:-/bin/sh}\" -l -i -c " + shell_quote(inner) + " </dev/null 2>/dev/null");
  if (!result) return std::unexpected(failure_error(result.error()));
  auto path = tagged_line(result->out, nonce);
  if (!path || path->empty()) return std::unexpected(SessionError{"LOGIN_SHELL_FAILED", "The login shell on the host printed no PATH"});
  std::lock_guard lock(login_paths_mutex);
  login_paths[host_key(host)] = *path;
  return *path;
}

// The lock is released before read_login_path, which takes the same mutex, and it is not held
// during the SSH run. Two callers that miss at the same time each read the PATH.
std::expected<std::string, SessionError> login_path(const SshHost& host) {
  {
    std::lock_guard lock(login_paths_mutex);
    if (auto it = login_paths.find(host_key(host)); it != login_paths.end()) return it->second;
  }
  return read_login_path(host);
}

// Every script starts with the login shell's PATH, so that tmux and the
// agents' programs are found where the user's shell finds them.
std::expected<std::string, SessionError> prelude(const SshHost& host) {
  auto path = login_path(host);
  if (!path) return std::unexpected(path.error());
  return "PATH=" + shell_quote(*path) + "; export PATH\n";
}

std::expected<ProcessOutput, SessionError> run_script(const SshHost& host, const std::string& script) {
  auto start = prelude(host);
  if (!start) return std::unexpected(start.error());
  auto result = run_on_host(host, *start + script);
  if (!result) return std::unexpected(failure_error(result.error()));
  return *result;
}

// Duplicates are dropped in first-seen order. Names holding a newline are dropped too, because the
// scripts compare names line by line.
std::vector<std::string> unique_names(const std::vector<std::string>& names) {
  std::vector<std::string> unique;
  for (const auto& name : names)
    if (name.find('\n') == std::string::npos && std::find(unique.begin(), unique.end(), name) == unique.end())
      unique.push_back(name);
  return unique;
}

// "tmux 3.3a" and "tmux next-3.4" give 3.3 and 3.4.
std::pair<int, int> tmux_version_number(std::string_view version) {
  auto digit = version.find_first_of("0123456789");
  if (digit == std::string_view::npos) return {0, 0};
  version.remove_prefix(digit);
  int major = 0, minor = 0;
  auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), major);
  if (error == std::errc() && end < version.data() + version.size() && *end == '.')
    std::from_chars(end + 1, version.data() + version.size(), minor);
  return {major, minor};
}

}  // namespace

std::expected<RemoteWorkspaceCheck, SessionError> check_remote_workspace(const SshHost& host, const std::string& folder) {
  if (folder.empty() || (folder.front() != '/' && folder.front() != '~'))
    return std::unexpected(SessionError{"FOLDER_NOT_FOUND", "The folder must be absolute or start with ~"});
  // Read afresh here, so the check refreshes the cached PATH that run_script then uses.
  auto path = read_login_path(host);
  if (!path) return std::unexpected(path.error());
  const std::string nonce = new_uuid();
  // Each probe prints its tagged line only when it succeeds. The script exits 0, so a missing tmux
  // or a missing folder still lets the other answer through.
  auto result = run_script(host,
                           "t=$(command -v tmux) && printf '%s\\n' \"" + nonce + "version:$(\"$t\" -V)\"\n"
                           "cd " + shell_folder(folder) + " 2>/dev/null && printf '%s\\n' \"" + nonce + "folder:$(pwd)\"\n"
                           "exit 0");
  if (!result) return std::unexpected(result.error());
  auto version = tagged_line(result->out, nonce + "version:");
  if (!version) return std::unexpected(SessionError{"TMUX_NOT_FOUND", "tmux is not installed on the host"});
  // Pairs compare the major number first: 2.0 and an unparsed 0.0 are too old, while 2.1 and 3.0
  // pass.
  if (tmux_version_number(*version) < std::pair{2, 1})
    return std::unexpected(SessionError{"TMUX_TOO_OLD", "The host has " + *version + "; tmux 2.1 or newer is needed"});
  auto resolved = tagged_line(result->out, nonce + "folder:");
  if (!resolved) return std::unexpected(SessionError{"FOLDER_NOT_FOUND", "The folder " + folder + " does not exist on the host"});
  return RemoteWorkspaceCheck{*resolved, *version};
}

std::expected<bool, SessionError> remote_command_available(const SshHost& host, const std::string& name) {
  const std::string nonce = new_uuid();
  // The tag is printed only when command -v finds the name, so its presence is the answer.
  auto result = run_script(host, "command -v " + shell_quote(name) + " >/dev/null && printf '%s\\n' " + nonce);
  if (!result) return std::unexpected(result.error());
  return tagged_line(result->out, nonce).has_value();
}

std::expected<RemotePoll, SessionError> poll_remote_sessions(const SshHost& host, const std::vector<std::string>& names,
                                                             bool with_panes) {
  // Asked names are deduplicated. The sessions found alive keep this order, and the capture batch
  // below follows the same order.
  const auto asked = unique_names(names);
  const std::string nonce = new_uuid();
  const std::string listed = nonce + ":listed";
  // The sessions that run, then one tmux run capturing those asked about that
  // are among them: a capture of a gone session would cut the batch short.
  std::string script = "L=$(tmux list-sessions -F '#{session_name}' 2>/dev/null)\n"
                       "printf '%s\\n' " + listed + " \"$L\" " + listed + "\n";
  if (with_panes && !asked.empty()) {
    script += "i=0; set --\n";
    for (const auto& name : asked) {
      std::string piece;
      for (const auto& arg : capture_commands(name, "\x01", "\x02")) {
        piece += ' ';
        // The placeholders \x01 and \x02 become markers that carry the session's index, so each
        // capture can be told apart in the output.
        piece += arg == "\x01" ? "\"" + nonce + ":$i:c\"" : arg == "\x02" ? "\"" + nonce + ":$i:p\"" : shell_quote(arg);
      }
      // Newlines on both sides make only a whole line of the list match, so asking for "a" does
      // not match a running "ab". A ';' separates each session's commands from those of the
      // session before.
      script += "case \"\n$L\n\" in *\"\n\"" + shell_quote(name) + "\"\n\"*) [ \"$i\" -gt 0 ] && set -- \"$@\" ';'; set -- \"$@\"" +
                piece + "; i=$((i+1));; esac\n";
    }
    // A closing marker with the next index ends the batch. When no asked session runs, tmux is not
    // started.
    script += "[ \"$i\" -gt 0 ] && tmux \"$@\" ';' display-message -p \"" + nonce + ":$i:c\"\nexit 0";
  }
  auto result = run_script(host, script);
  if (!result) return std::unexpected(result.error());

  std::string_view out = result->out;
  auto first = out.find(listed + "\n");
  auto last = first == std::string_view::npos ? first : out.find("\n" + listed + "\n", first + listed.size());
  if (last == std::string_view::npos) return std::unexpected(SessionError{"TMUX_LIST_FAILED", "The host's answer was cut short"});
  auto names_running = lines_of(out.substr(first + listed.size() + 1, last - first - listed.size() - 1));
  const std::set<std::string> running(names_running.begin(), names_running.end());
  RemotePoll poll;
  for (const auto& name : asked)
    if (running.contains(name)) poll.alive.push_back(name);
  if (with_panes) {
    // Captures are parsed from the end marker onward, one expected per alive session, in the same
    // order, and paired with those names by index.
    auto snapshots = parse_captures(out.substr(last), poll.alive.size(), nonce);
    for (std::size_t i = 0; i < snapshots.size(); ++i) poll.panes[poll.alive[i]] = std::move(snapshots[i]);
  }
  return poll;
}

std::expected<std::vector<RemoteFile>, SessionError> read_remote_conversations(
    const SshHost& host, const std::vector<std::string>& ids, const std::map<std::string, std::uint64_t>& from) {
  // A slow link reads a long transcript over several runs rather than hold one.
  constexpr std::uint64_t RUN_LIMIT = 16 * 1024 * 1024;
  const std::string nonce = new_uuid();
  // With no projects folder on the host, the script prints nothing and the answer is an empty
  // list.
  std::string script = "cd \"${CLAUDE_CONFIG_DIR:-$HOME/.claude}/projects\" 2>/dev/null || exit 0\nfor f in";
  // Only ids checked here reach the script, so every glob is the app's own.
  for (const auto& id : ids)
    if (is_uuid(id)) script += " */" + id + ".jsonl */" + id + "/subagents/*.jsonl";
  // Folder names begin with "-": every path goes to a program as ./path.
  script += "; do\n[ -f \"$f\" ] || continue\ncase \"$f\" in\n";
  // Each known path gets a case branch with its offset, and other files start at 0.
  for (const auto& [path, offset] : from) script += shell_quote(path) + ") o=" + std::to_string(offset) + " ;;\n";
  // tail -c + counts from 1, so offset 100 gives +101 and skips the first 100 bytes. head caps
  // each file at RUN_LIMIT per run. The header carries the file's size and offset before its path.
  script += "*) o=0 ;;\nesac\ns=$(wc -c < \"./$f\" | tr -d ' ')\nprintf '%s %s %s %s\\n' " + nonce +
            " \"$s\" \"$o\" \"$f\"\ntail -c +$((o+1)) \"./$f\" | head -c " + std::to_string(RUN_LIMIT) + "\nprintf '\\n%s\\n' " + nonce +
            "\ndone\nexit 0";
  auto result = run_script(host, script);
  if (!result) return std::unexpected(result.error());

  std::vector<RemoteFile> files;
  std::string_view out = result->out;
  const std::string head = nonce + " ", tail = "\n" + nonce + "\n";
  // Each block is a header, the bytes and a closing marker. The newline that printf puts before
  // the closing marker belongs to the marker, not to the bytes.
  for (auto at = out.find(head); at != std::string_view::npos; at = out.find(head, at)) {
    auto line_end = out.find('\n', at);
    if (line_end == std::string_view::npos) break;
    std::string_view line = out.substr(at + head.size(), line_end - at - head.size());
    auto end = out.find(tail, line_end + 1);
    if (end == std::string_view::npos) break;  // cut short: the next run reads it again
    RemoteFile file;
    // The header holds the size, the offset, then the path, which may contain spaces because
    // everything after the second space is taken. A header that does not parse is skipped, but its
    // block is still passed over.
    auto first = line.find(' '), second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second != std::string_view::npos &&
        std::from_chars(line.data(), line.data() + first, file.size).ec == std::errc() &&
        std::from_chars(line.data() + first + 1, line.data() + second, file.from).ec == std::errc()) {
      file.path = std::string(line.substr(second + 1));
      file.bytes = std::string(out.substr(line_end + 1, end - line_end - 1));
      files.push_back(std::move(file));
    }
    at = end + tail.size();
  }
  return files;
}

std::expected<std::size_t, SessionError> kill_remote_sessions(const SshHost& host, const std::vector<std::string>& names) {
  const std::string nonce = new_uuid();
  std::string script = "n=0\n";
  // Each session that tmux kills adds one to n, so the count leaves out sessions that were already
  // gone.
  for (const auto& name : unique_names(names))
    script += "tmux kill-session -t " + shell_quote(session_target(name)) + " 2>/dev/null && n=$((n+1))\n";
  script += "printf '%s%s\\n' " + nonce + " \"$n\"";
  auto result = run_script(host, script);
  if (!result) return std::unexpected(result.error());
  auto count = tagged_line(result->out, nonce);
  return count ? std::stoul(*count) : 0;
}

std::expected<AgentScreen, SessionError> read_remote_agent_screen(const SshHost& host, const std::string& name) {
  const std::string nonce = new_uuid();
  // The marker comes first, so that what start-up files print is not taken for the screen.
  auto result = run_script(host, "tmux has-session -t " + shell_quote(session_target(name)) + " 2>/dev/null || exit 0\n"
                                 "printf '%s\\n' " + nonce + "\nexec tmux " +
                                 shell_command({"display-message", "-p", "-t", pane_target(name), "#{pane_current_command}", ";",
                                                "capture-pane", "-p", "-e", "-J", "-t", pane_target(name)}));
  if (!result) return std::unexpected(result.error());
  std::string out = utf8_lossy(result->out);
  auto at = out.find(nonce + "\n");
  if (at == std::string::npos) return AgentScreen{};
  if (!result->success()) return std::unexpected(SessionError{"TMUX_FAILED", "Failed to read the agent's screen: " + trim(utf8_lossy(result->err))});
  // Everything up to and including the marker line is dropped, leaving the command line and the
  // screen, which are split as in the local reader.
  out.erase(0, at + nonce.size() + 1);
  auto end = out.find('\n');
  return AgentScreen{true, trim(out.substr(0, end)), end == std::string::npos ? "" : out.substr(end + 1)};
}

std::expected<void, SessionError> paste_to_remote_agent(const SshHost& host, const std::string& name, const std::string& text,
                                                        const std::string& submit_key) {
  // The script is one argument of the host's shell, which the system bounds.
  constexpr std::size_t TEXT_LIMIT = 64 * 1024;
  if (text.size() > TEXT_LIMIT) return std::unexpected(SessionError{"TEXT_TOO_LONG", "The text is longer than 64 KiB"});
  if (!is_submit_key(submit_key)) return std::unexpected(SessionError{"INVALID_KEY", "Not a submit key: " + submit_key});
  const std::string nonce = new_uuid();
  const std::string delimiter = "KESTRUM_TEXT_" + nonce;
  const std::string buffer = "kestrum-paste-" + nonce;
  // The text arrives as a here-document under a delimiter it cannot hold, and
  // reaches tmux through a file only this user can read, as here.
  std::string script = "f=$(mktemp) || exit 1\n"
                       "t=$(cat <<'" + delimiter + "'\n" + text + "\n" + delimiter + "\n)\n"
                       "printf '%s' \"$t\" > \"$f\" && tmux load-buffer -b " + shell_quote(buffer) + " \"$f\" ';' " +
                       shell_command({"paste-buffer", "-p", "-d", "-b", buffer, "-t", pane_target(name), ";",
                                      "send-keys", "-t", pane_target(name), submit_key}) +
                       " && printf '%s\\n' " + nonce + "\nrm -f \"$f\"";
  auto result = run_script(host, script);
  if (!result) return std::unexpected(result.error());
  if (!tagged_line(result->out, nonce))
    return std::unexpected(SessionError{"TMUX_FAILED", "Failed to paste to the agent: " + trim(utf8_lossy(result->err))});
  return {};
}

std::expected<std::pair<std::string, std::vector<std::string>>, SessionError> remote_attach_command(
    const SshHost& host, const TmuxSpawnArgs& spawn) {
  auto script = prelude(host);
  if (!script) return std::unexpected(script.error());
  const std::string target = shell_quote(session_target(spawn.session_name));
  // Created detached: a start that loses a race to another stops at
  // "duplicate session" before typing, and attaches like the rest.
  *script += "if ! tmux has-session -t " + target + " 2>/dev/null; then cd " + shell_folder(spawn.cwd) + " && tmux " +
             shell_command(spawn.new_session_args()) + " || tmux has-session -t " + target + " 2>/dev/null || exit 1; fi\n";
  *script += "exec tmux attach-session -t " + target;
  return ssh_command(host, SshUse::Terminal, *script);
}

std::pair<std::string, std::vector<std::string>> remote_connect_command(const SshHost& host) {
  // No prelude is added: this only proves the connection, so the login PATH is not read.
  return ssh_command(host, SshUse::Prompt, "printf '%s\\n' 'Connected.'");
}

}  // namespace kestrum
