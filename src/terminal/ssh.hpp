#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/process.hpp"

namespace kestrum {

// A host as the user names it: an alias of their ssh config, `user@host`, or
// `user@host:port` (an IPv6 address in brackets when a port follows).
struct SshHost {
  std::string user;  // empty: what the user's config says
  std::string name;  // alias, host name or address
  std::optional<std::uint16_t> port;

  bool operator==(const SshHost&) const = default;
};

std::expected<SshHost, std::string> parse_ssh_host(std::string_view text);

// One text per host, to keep what belongs to it.
std::string host_key(const SshHost& host);

// One word of a POSIX shell that reads as `text`, whatever it holds.
std::string shell_quote(std::string_view text);

// Each argument as one word: the remote shell runs exactly this vector.
std::string shell_command(const std::vector<std::string>& argv);

// A folder for the remote shell: a leading "~" or "~/" is left for that
// shell to expand to the remote home; everything else is quoted.
std::string shell_folder(std::string_view path);

// How a run may talk to the user: `Batch` never prompts and gives up after a
// connect time-out; `Terminal` runs in a pseudo-terminal without prompting;
// `Prompt` may ask for a password, a passphrase or a new host key.
enum class SshUse { Batch, Terminal, Prompt };

// The local command that runs `script` through the remote login's shell,
// carried by the host's one master connection: the program, then its arguments.
std::pair<std::string, std::vector<std::string>> ssh_command(const SshHost& host, SshUse use, const std::string& script);

// Where the master connections' sockets live: the runtime folder, or a
// private one in /tmp when that path is too long for a socket; empty when
// the folder is not this account's alone (then every run connects anew).
std::string ssh_control_folder();

struct SshFailure {
  bool needs_login = false;  // reached, but it wants a password, passphrase or host key
  std::string message;
};

// Runs `script` on the host in batch mode. Fails when ssh itself failed (it
// exits 255); the script's own status is in the output.
std::expected<ProcessOutput, SshFailure> run_on_host(const SshHost& host, const std::string& script);

// The aliases named in the user's ssh config (and the files it includes),
// without patterns, in the order written.
std::vector<std::string> ssh_config_aliases();
std::vector<std::string> ssh_config_aliases(const std::string& config_file);

}  // namespace kestrum
