#pragma once

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "terminal/conversations.hpp"
#include "terminal/types.hpp"

namespace kestrum {

// The in-memory registry of terminals this process has opened. Each operation
// takes the lock once, for one map operation, and never across a child process.
class SessionManager {
 public:
  void register_session(const SessionInfo& info);
  std::optional<SessionInfo> get_session(const std::string& id) const;
  std::vector<SessionInfo> list_sessions() const;
  std::optional<SessionInfo> remove_session(const std::string& id);
  void set_pty_handler(const std::string& id, std::uint32_t handler);

  static std::string generate_tmux_session_name(const std::string& name);

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, SessionInfo> sessions_;
};

struct TerminalState {
  std::shared_ptr<SessionManager> manager = std::make_shared<SessionManager>();
  // The program the agent programs' hooks run to report their events, set
  // before the first session while the app's control socket listens.
  std::optional<std::string> status_reporter;
};

// A fresh version 4 UUID as 36 lowercase hyphenated characters.
std::string new_uuid();

template <typename T>
using SessionResult = std::expected<T, SessionError>;

SessionResult<CreateSessionResponse> create_terminal_session(TerminalState& state, const CreateSessionRequest& request);
std::optional<SessionInfo> get_terminal_session(TerminalState& state, const std::string& session_id);
std::vector<SessionInfo> list_terminal_sessions(TerminalState& state);
void update_session_pty_handler(TerminalState& state, const std::string& session_id, std::uint32_t pty_handler);
SessionResult<void> terminate_terminal_session(TerminalState& state, const std::string& session_id);
std::size_t terminate_all_terminal_sessions(TerminalState& state);
void remove_session_by_name(TerminalState& state, const std::string& session_name);
// The tmux client to run for a session: it attaches, the session made first
// (with the agent's program typed in) unless it exists; or with `detached` a
// client that creates the session and leaves at once, and fails when it exists.
SessionResult<std::pair<std::string, std::vector<std::string>>> get_tmux_spawn_command(TerminalState& state,
                                                                                       const std::string& session_id,
                                                                                       bool detached = false);
// Everything a terminal needs to run its session's tmux client: the session
// record (made or found), the client's command and its environment.
struct TerminalClient {
  CreateSessionResponse session;
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> cwd;  // none for a remote host's session
  EnvMap env;
};
// One login-shell run serves both the tmux check and the environment.
SessionResult<TerminalClient> prepare_terminal_client(TerminalState& state, const CreateSessionRequest& request);
// What each agent's program keeps of its conversation, by agent id.
std::map<std::string, ConversationFinding> find_conversations(const std::vector<ConversationQuery>& queries);
bool check_tmux_session_exists(const std::string& session_name);
SessionResult<std::vector<std::string>> check_tmux_sessions_batch(const std::vector<std::string>& session_names);
std::size_t kill_tmux_sessions_batch(const std::vector<std::string>& session_names);
SessionResult<TmuxPaneSnapshot> get_tmux_pane_snapshot(const std::string& session_name);
SessionResult<std::map<std::string, TmuxPaneSnapshot>> get_tmux_pane_snapshots_batch(
    const std::vector<std::string>& session_names);
// What the session's pane scrolled off its screen, up to `lines` of it, for a
// terminal that attaches to fill its scrollback from.
SessionResult<std::vector<std::string>> get_tmux_pane_history(const std::string& session_name, std::uint32_t lines);

}  // namespace kestrum
