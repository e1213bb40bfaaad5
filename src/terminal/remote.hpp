#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "terminal/prompt.hpp"
#include "terminal/ssh.hpp"
#include "terminal/tmux.hpp"
#include "terminal/types.hpp"
#include "terminal/usage.hpp"

namespace kestrum {

// tmux on another machine, reached through the user's ssh. Every call is one
// ssh run carried by the host's master connection; a host that cannot be
// reached fails with HOST_UNREACHABLE, one that wants a password, a passphrase
// or a host key with HOST_NEEDS_LOGIN.

struct RemoteWorkspaceCheck {
  std::string folder;        // absolute, as the host resolves it
  std::string tmux_version;  // as `tmux -V` prints it
};

// Reachable, tmux there, the folder a folder: what a remote workspace needs.
std::expected<RemoteWorkspaceCheck, SessionError> check_remote_workspace(const SshHost& host, const std::string& folder);

// Whether the host's login shell finds `name` on its PATH.
std::expected<bool, SessionError> remote_command_available(const SshHost& host, const std::string& name);

struct RemotePoll {
  std::vector<std::string> alive;                  // of the names asked about, in their order
  std::map<std::string, TmuxPaneSnapshot> panes;   // of the alive ones that came out whole
};

// Which of the sessions run on the host and what their panes show, in one run.
std::expected<RemotePoll, SessionError> poll_remote_sessions(const SshHost& host, const std::vector<std::string>& names,
                                                             bool with_panes = true);

// The files of Claude Code's conversations `ids` and their sub-agents' on the
// host, in one run: each from the offset `from` gives for its path (relative
// to the host's projects folder), else from its start, at most a few
// megabytes of each a run.
std::expected<std::vector<RemoteFile>, SessionError> read_remote_conversations(
    const SshHost& host, const std::vector<std::string>& ids, const std::map<std::string, std::uint64_t>& from);

// Ends the sessions that run, in one run; answers how many ended.
std::expected<std::size_t, SessionError> kill_remote_sessions(const SshHost& host, const std::vector<std::string>& names);

// The agent's screen on the host, as read_agent_screen reads it here.
std::expected<AgentScreen, SessionError> read_remote_agent_screen(const SshHost& host, const std::string& name);

// The text as one bracketed paste, then the submit key, in one tmux run on
// the host, as paste_and_submit does here. Trailing line ends are dropped.
std::expected<void, SessionError> paste_to_remote_agent(const SshHost& host, const std::string& name, const std::string& text,
                                                        const std::string& submit_key);

// The client for a terminal of the session: creates it first if it does not
// run (in its folder, typing its command), then attaches.
std::expected<std::pair<std::string, std::vector<std::string>>, SessionError> remote_attach_command(
    const SshHost& host, const TmuxSpawnArgs& spawn);

// An ssh run that may ask the user what the host wants (password,
// passphrase, host key) and leaves the master connection up.
std::pair<std::string, std::vector<std::string>> remote_connect_command(const SshHost& host);

}  // namespace kestrum
