#pragma once

#include <expected>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "terminal/types.hpp"

namespace kestrum {

struct ShellEnvironment {
  std::string shell;  // file name of the shell, such as "bash"
  EnvMap variables;
};

// Lists the login shells a system names and loads the environment one of them
// defines when started as an interactive login shell.
class ShellProfileReader {
 public:
  struct Shell {
    std::string name;  // file name of the path
    std::string path;
  };

  explicit ShellProfileReader(std::string shells_file = "/etc/shells");

  std::expected<std::vector<Shell>, std::string> list_shells() const;
  std::expected<EnvMap, std::string> load(const Shell& shell) const;

 private:
  std::string shells_file_;
};

// Starts the user's login shell (from SHELL, else bash, else the first listed
// shell) and answers its name and variables. Nothing is cached.
std::expected<ShellEnvironment, std::string> get_user_shell_environment(
    const ShellProfileReader& reader = ShellProfileReader());

// get_user_shell_environment() shared by the callers that ask while a run is
// under way (starting a terminal asks twice at once); a later caller gets a
// fresh run, since start-up files may have changed.
std::shared_future<std::expected<ShellEnvironment, std::string>> shared_user_shell_environment();

// True when `name` is a regular file in one of the login shell's PATH entries.
bool is_command_available(const std::string& name);

// The login shell's environment with TERM set for the terminal view, then
// `additional_env` laid over it. `cwd` does not change the result.
std::expected<EnvMap, std::string> build_pty_environment(const std::string& cwd,
                                                          const std::optional<EnvMap>& additional_env);
// The same from a login shell's run the caller holds.
std::expected<EnvMap, std::string> pty_environment(std::expected<ShellEnvironment, std::string> shell,
                                                   const std::optional<EnvMap>& additional_env);

// The tmux program found on the login shell's PATH at first use, or the error
// "tmux not found in PATH"; computed once for the life of the process.
struct CachedTmuxPath {
  const std::expected<std::string, std::string>& get() const;
};
inline constexpr CachedTmuxPath CACHED_TMUX_PATH{};

// The program every tmux invocation runs: the cached path, else bare "tmux".
const std::string& tmux_program();

// The ssh program on the login shell's PATH at first use, else bare "ssh".
const std::string& ssh_program();


}  // namespace kestrum
