/*
 * Finds the user's login shell among those the shells file lists, starts it as an interactive
 * login shell and captures the environment that `env -0` prints between two random markers.
 * Callers that ask while a run is under way share it through SharedRun. The terminal's environment
 * is built from that result, with TERM set and the caller's variables laid on top. PATH from that
 * environment is searched for commands, and tmux and ssh are looked up once per process through a
 * fresh run of the shell rather than the shared one.
 */
#include "terminal/environment.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "base/process.hpp"
#include "base/shared_run.hpp"
#include "terminal/commands.hpp"

namespace kestrum {

namespace {

// Trailing slashes go first, then the last component is kept, so "/bin/zsh/" gives "zsh". A path
// of only slashes, or one ending in "." or "..", gives the empty string, which callers treat as no
// name.
std::string file_name(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name == ".." || name == "." || name == "/" ? "" : name;
}

bool is_valid_utf8(const std::string& text) { return utf8_lossy(text) == text; }

// `env -0` separates entries by NUL, so values holding newlines stay whole.
EnvMap parse_env_block(std::string_view block) {
  EnvMap variables;
  // Entries without '=' or with an empty name are skipped, and a later duplicate name overwrites
  // an earlier one. The last entry may lack its NUL, and the npos check below ends the loop on it.
  while (!block.empty()) {
    auto end = block.find('\0');
    std::string_view entry = block.substr(0, end);
    auto equals = entry.find('=');
    if (equals != std::string_view::npos && equals > 0)
      variables[utf8_lossy(entry.substr(0, equals))] = utf8_lossy(entry.substr(equals + 1));
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return variables;
}

// PATH entries are tried in order and the first regular file wins. With PATH "/usr/bin::/bin" and
// "tmux", the candidates are /usr/bin/tmux, tmux (for the empty entry) and /bin/tmux. An absolute
// name is tested as it stands on every round, and with no PATH variable nothing is found.
std::optional<std::string> find_on_path(const EnvMap& variables, const std::string& name) {
  auto path = variables.find("PATH");
  if (path == variables.end()) return std::nullopt;
  std::string_view entries = path->second;
  for (;;) {
    auto colon = entries.find(':');
    std::string entry(entries.substr(0, colon));
    std::string candidate = name.starts_with('/') || entry.empty() ? name : entry + "/" + name;
    struct stat info{};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    entries.remove_prefix(colon + 1);
  }
}

}  // namespace

ShellProfileReader::ShellProfileReader(std::string shells_file) : shells_file_(std::move(shells_file)) {}

std::expected<std::vector<ShellProfileReader::Shell>, std::string> ShellProfileReader::list_shells() const {
  std::ifstream file(shells_file_);
  if (!file) return std::unexpected("cannot read " + shells_file_ + ": " + os_error_text(errno));
  std::vector<Shell> shells;
  std::string line;
  while (std::getline(file, line)) {
    line = trim(line);
    // Lines are trimmed first, so indented comments and blank lines are skipped too.
    if (line.empty() || line.front() == '#') continue;
    shells.push_back({file_name(line), line});
  }
  return shells;
}

std::expected<EnvMap, std::string> ShellProfileReader::load(const Shell& shell) const {
  // Start-up files may print anything; a marker nobody can predict fences
  // off what the shell prints of its environment.
  const std::string marker = "__kestrum_env_" + new_uuid() + "__";
  // The shell runs as a login (-l), interactive (-i) shell, so the start-up files of the user's
  // terminals run. env is named by its full path, so finding it does not depend on the PATH being
  // loaded.
  const std::string script = "printf '%s' " + marker + "; /usr/bin/env -0; printf '%s' " + marker;
  auto result = run_program({shell.path, "-l", "-i", "-c", script});
  if (!result) return std::unexpected("cannot start " + shell.path + ": " + result.error());
  const std::string& out = result->out;
  auto start = out.find(marker);
  // The second marker is searched for only after the first, so the block is what lies between
  // them. A shell that exits with a failure after printing both markers still yields its
  // variables, since the exit status only enters the error.
  auto end = start == std::string::npos ? start : out.find(marker, start + marker.size());
  if (end == std::string::npos)
    return std::unexpected(shell.path + " ended with status " + std::to_string(result->exit_code) +
                           " without printing its environment");
  start += marker.size();
  return parse_env_block(std::string_view(out).substr(start, end - start));
}

// SHELL is ignored when it is unset or not valid UTF-8, and /bin/bash is used instead. Every
// listed shell with the wanted file name, such as /bin/bash and /usr/bin/bash, is tried in order
// until one prints variables. A shell that cannot be started ends the search with an error at
// once.
std::expected<ShellEnvironment, std::string> get_user_shell_environment(const ShellProfileReader& reader) {
  auto shells = reader.list_shells();
  if (!shells) return std::unexpected("Failed to get shell profiles: " + shells.error());

  const char* shell_var = std::getenv("SHELL");
  std::string shell_path = shell_var && is_valid_utf8(shell_var) ? shell_var : "/bin/bash";
  std::string wanted = file_name(shell_path);
  if (wanted.empty()) wanted = "bash";

  for (const auto& shell : *shells) {
    if (shell.name != wanted) continue;
    auto variables = reader.load(shell);
    if (!variables) return std::unexpected("Failed to load profile: " + variables.error());
    if (!variables->empty()) return ShellEnvironment{shell.name, std::move(*variables)};
  }
  if (shells->empty()) return std::unexpected("No shell profiles found");
  // When no shell of the wanted name gives variables, the first listed shell is used instead.
  const auto& first = shells->front();
  auto variables = reader.load(first);
  if (!variables) return std::unexpected("Failed to load profile: " + variables.error());
  if (variables->empty()) return std::unexpected("No shell profiles found");
  return ShellEnvironment{first.name, std::move(*variables)};
}

std::shared_future<std::expected<ShellEnvironment, std::string>> shared_user_shell_environment() {
  static SharedRun<std::expected<ShellEnvironment, std::string>> shared([] { return get_user_shell_environment(); });
  return shared.get();
}

bool is_command_available(const std::string& name) {
  // The answer lives in the run's shared state: held only by a temporary, it
  // would be freed under us once a later caller starts the next run.
  auto run = shared_user_shell_environment();
  const auto& environment = run.get();
  return environment && find_on_path(environment->variables, name).has_value();
}

std::expected<EnvMap, std::string> build_pty_environment(const std::string&,
                                                          const std::optional<EnvMap>& additional_env) {
  return pty_environment(shared_user_shell_environment().get(), additional_env);
}

std::expected<EnvMap, std::string> pty_environment(std::expected<ShellEnvironment, std::string> environment,
                                                   const std::optional<EnvMap>& additional_env) {
  if (!environment) return std::unexpected(environment.error());
  EnvMap variables = std::move(environment->variables);
  // TERM is set before the additional variables, so a caller can still override it.
  variables["TERM"] = "xterm-256color";
  if (additional_env)
    for (const auto& [key, value] : *additional_env) variables[key] = value;
  return variables;
}

namespace {

std::optional<std::string> find_on_login_path(const std::string& name) {
  // This starts its own shell run instead of joining the shared one.
  auto environment = get_user_shell_environment();
  if (!environment) return std::nullopt;
  auto found = find_on_path(environment->variables, name);
  return found ? std::optional(utf8_lossy(*found)) : std::nullopt;
}

}  // namespace

const std::expected<std::string, std::string>& CachedTmuxPath::get() const {
  // Computed on the first call and kept for the process, a failure included, so tmux installed
  // later is not seen until a restart.
  static const std::expected<std::string, std::string> path = []() -> std::expected<std::string, std::string> {
    if (auto found = find_on_login_path("tmux")) return *found;
    return std::unexpected("tmux not found in PATH");
  }();
  return path;
}

const std::string& tmux_program() {
  static const std::string bare = "tmux";
  const auto& cached = CACHED_TMUX_PATH.get();
  return cached ? *cached : bare;
}

const std::string& ssh_program() {
  // The static is initialized on the first call only, so the shell is started for ssh at most
  // once.
  static const std::string program = find_on_login_path("ssh").value_or("ssh");
  return program;
}

}  // namespace kestrum
