/*
 * Keeps an in-memory table of terminal sessions, keyed by a random UUID, and turns each record
 * into the tmux commands that start or attach to it, either locally or on an ssh host.
 * create_terminal_session registers a record, or reuses one found by its tmux name.
 * get_tmux_spawn_command and prepare_terminal_client then read that record back and build the
 * client command, first starting a detached local session when none exists. Terminating a session
 * kills its tmux session where it can and drops the record in any case. The remaining functions
 * are batch wrappers that ask tmux about liveness, pane contents and history, plus a lookup of
 * which conversation each agent's program holds.
 */
#include "terminal/commands.hpp"

#include <uuid/uuid.h>

#include <chrono>
#include <mutex>

#include "base/process.hpp"
#include "terminal/environment.hpp"
#include "terminal/remote.hpp"
#include "terminal/status_hooks.hpp"
#include "terminal/tmux.hpp"

namespace kestrum {

// uuid_unparse_lower writes 36 characters and a terminating NUL, hence the 37-byte buffer.
std::string new_uuid() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_lower(uuid, text);
  return text;
}

void SessionManager::register_session(const SessionInfo& info) {
  std::unique_lock lock(mutex_);
  // insert_or_assign overwrites a record with the same id, which is how create_terminal_session
  // stores a found session's new conversation.
  sessions_.insert_or_assign(info.id, info);
}

std::optional<SessionInfo> SessionManager::get_session(const std::string& id) const {
  std::shared_lock lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  // The caller gets a copy, so it stays usable after the shared lock is released and other threads
  // change the map.
  return it->second;
}

std::vector<SessionInfo> SessionManager::list_sessions() const {
  std::shared_lock lock(mutex_);
  std::vector<SessionInfo> sessions;
  sessions.reserve(sessions_.size());
  // The order follows the unordered_map, so callers get no stable ordering.
  for (const auto& [id, info] : sessions_) sessions.push_back(info);
  return sessions;
}

std::optional<SessionInfo> SessionManager::remove_session(const std::string& id) {
  std::unique_lock lock(mutex_);
  // extract takes the node out and hands over its value under one lock, so of two concurrent
  // removals of the same id only one gets the record.
  auto node = sessions_.extract(id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

void SessionManager::set_pty_handler(const std::string& id, std::uint32_t handler) {
  std::unique_lock lock(mutex_);
  // An unknown id is ignored.
  if (auto it = sessions_.find(id); it != sessions_.end()) it->second.pty_handler = handler;
}

namespace {

// This is a linear scan over a snapshot of all sessions; if two records share a tmux name, the
// first one listed wins.
std::optional<SessionInfo> find_by_tmux_name(TerminalState& state, const std::string& tmux_name) {
  for (auto& info : state.manager->list_sessions())
    if (info.tmux_session_name == tmux_name) return info;
  return std::nullopt;
}

SessionError session_not_found(const std::string& id) { return {"SESSION_NOT_FOUND", "Session " + id + " not found"}; }

}  // namespace

std::string SessionManager::generate_tmux_session_name(const std::string& name) {
  std::string kept;
  for_each_code_point(name, [&](char32_t code_point, std::string_view bytes) {
    // Only hyphens, underscores and alphanumeric code points are kept, each appended as its whole
    // byte sequence. For example, "my task!" becomes "mytask", giving "am-mytask-" plus the first
    // 8 hex digits of a fresh UUID, so two sessions with the same name still differ.
    if (code_point == '-' || code_point == '_' || is_alphanumeric(code_point)) kept.append(bytes);
  });
  return "am-" + kept + "-" + new_uuid().substr(0, 8);
}

SessionResult<CreateSessionResponse> create_terminal_session(TerminalState& state,
                                                             const CreateSessionRequest& request) {
  // A remote host's tmux is checked when its workspace is added and when the terminal starts.
  if (!request.host && !is_command_available("tmux")) return std::unexpected(SessionError{"TMUX_NOT_FOUND", "tmux is not installed or not in PATH"});
  // When the requested tmux name is already registered, that record is reused instead of a second
  // record being made for the same tmux session. Its response carries the stored pty handler, or 0
  // when none was set.
  if (request.tmux_session_name) {
    if (auto existing = find_by_tmux_name(state, *request.tmux_session_name)) {
      // The record outlives its tmux session; the next start says how to begin anew.
      existing->conversation = request.conversation;
      state.manager->register_session(*existing);
      return CreateSessionResponse{existing->id, existing->tmux_session_name, existing->pty_handler.value_or(0)};
    }
  }
  SessionInfo info;
  info.id = new_uuid();
  info.name = request.name;
  info.tmux_session_name = request.tmux_session_name ? *request.tmux_session_name
                                                     : SessionManager::generate_tmux_session_name(request.name);
  info.status = SessionStatus::Starting;
  info.cwd = request.cwd;
  // Whole seconds since the Unix epoch.
  info.created_at =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  info.agent_type = request.agent_type;
  info.conversation = request.conversation;
  info.host = request.host;
  state.manager->register_session(info);
  // The pty handler is reported as 0 until update_session_pty_handler sets one.
  return CreateSessionResponse{info.id, info.tmux_session_name, 0};
}

std::optional<SessionInfo> get_terminal_session(TerminalState& state, const std::string& session_id) {
  return state.manager->get_session(session_id);
}

std::vector<SessionInfo> list_terminal_sessions(TerminalState& state) { return state.manager->list_sessions(); }

void update_session_pty_handler(TerminalState& state, const std::string& session_id, std::uint32_t pty_handler) {
  state.manager->set_pty_handler(session_id, pty_handler);
}

SessionResult<void> terminate_terminal_session(TerminalState& state, const std::string& session_id) {
  auto info = state.manager->get_session(session_id);
  if (!info) return std::unexpected(session_not_found(session_id));
  // A session already gone, or on a host out of reach, still loses its record.
  if (!info->host)
    (void)kill_tmux_session(info->tmux_session_name);
  else if (auto host = parse_ssh_host(*info->host))
    (void)kill_remote_sessions(*host, {info->tmux_session_name});
  // This is reached even when the host string fails to parse; in that case nothing is killed, but
  // the record still goes.
  state.manager->remove_session(info->id);
  return {};
}

std::size_t terminate_all_terminal_sessions(TerminalState& state) {
  std::size_t killed = 0;
  for (const auto& info : state.manager->list_sessions()) {
    if (info.host) {
      // A remote kill adds whatever count kill_remote_sessions reports, or 0 on failure. A local
      // kill adds 1 only on success, and a host that fails to parse adds nothing.
      if (auto host = parse_ssh_host(*info.host)) killed += kill_remote_sessions(*host, {info.tmux_session_name}).value_or(0);
    } else if (kill_tmux_session(info.tmux_session_name)) {
      ++killed;
    }
    // Every record is removed whether or not its kill succeeded, so the returned count can be
    // smaller than the number of records dropped.
    state.manager->remove_session(info.id);
  }
  return killed;
}

void remove_session_by_name(TerminalState& state, const std::string& session_name) {
  if (auto info = find_by_tmux_name(state, session_name)) state.manager->remove_session(info->id);
}

namespace {

using Command = std::pair<std::string, std::vector<std::string>>;

// What a start of the session runs: the session created with the agent's
// program typed in (skipped when it is known to exist).
TmuxSpawnArgs spawn_args_for(const TerminalState& state, const SessionInfo& info, bool exists, std::uint16_t cols,
                             std::uint16_t rows) {
  if (info.host) {
    // The host keeps its own conversations; a remote agent starts as if new.
    auto command = launch_command(ConversationStores{}, info.agent_type, info.tmux_session_name, {});
    // A remote start gets no status hooks and no first prompt.
    return {info.tmux_session_name, info.cwd, command, std::nullopt, cols, rows};
  }
  std::optional<std::string> command;
  // The launch command is built only for a session that does not exist yet. For an existing local
  // session it stays empty, so nothing is typed into what already runs there.
  if (!exists) command = launch_command(user_conversation_stores(), info.agent_type, info.tmux_session_name, info.conversation);
  // Remote agents report nothing: their status is read from the screen alone.
  if (command && state.status_reporter)
    command = with_status_hooks(*command, info.agent_type, *state.status_reporter, info.tmux_session_name);
  // The first prompt goes only to a session being created.
  return {info.tmux_session_name, info.cwd, command, exists ? std::nullopt : info.conversation.first_prompt, cols, rows};
}

// The client that shows the session. A local one is made first, detached,
// in the client's environment: the client only attaches, so a session that
// another start made meanwhile (or one a failed check missed) never gets
// the program typed into what already runs there.
SessionResult<Command> client_command_for(const TerminalState& state, const SessionInfo& info, bool exists,
                                          const EnvMap& env, std::uint16_t cols, std::uint16_t rows) {
  auto spawn = spawn_args_for(state, info, exists, cols, rows);
  if (info.host) {
    auto host = parse_ssh_host(*info.host);
    // The host is parsed again here; a parse failure becomes INVALID_HOST carrying the parser's
    // message.
    if (!host) return std::unexpected(SessionError{"INVALID_HOST", host.error()});
    return remote_attach_command(*host, spawn);
  }
  // A failed local start returns TMUX_START_FAILED before any attach command is built.
  if (!exists)
    if (auto started = start_detached_session(spawn, env); !started)
      return std::unexpected(SessionError{"TMUX_START_FAILED", started.error()});
  return attach_command(info.tmux_session_name);
}

}  // namespace

SessionResult<std::pair<std::string, std::vector<std::string>>> get_tmux_spawn_command(
    TerminalState& state, const std::string& session_id, bool detached) {
  auto info = state.manager->get_session(session_id);
  if (!info) return std::unexpected(session_not_found(session_id));
  // A remote session is never probed here, so exists stays false and a remote client always
  // carries the launch command.
  bool exists = !info->host && session_exists(info->tmux_session_name);
  // With `detached` set, a remote session falls through to the ordinary attach path below.
  if (detached && !info->host) return spawn_args_for(state, *info, exists, 0, 0).new_detached_command();
  // A remote session uses an empty environment, which cannot fail; a local one builds its
  // environment from the session's cwd.
  auto env = info->host ? EnvMap{} : build_pty_environment(info->cwd, std::nullopt);
  if (!env) return std::unexpected(SessionError{"SHELL_ENVIRONMENT_FAILED", env.error()});
  return client_command_for(state, *info, exists, *env, 0, 0);
}

SessionResult<TerminalClient> prepare_terminal_client(TerminalState& state, const CreateSessionRequest& request) {
  // Held from before the tmux check, so that check joins this run instead of
  // leaving a finished one behind for the environment to start anew.
  auto shell = shared_user_shell_environment();
  // Asked while the login shell runs: only the tmux check waits on that run.
  bool exists = !request.host && request.tmux_session_name && session_exists(*request.tmux_session_name);
  auto session = create_terminal_session(state, request);
  if (!session) return std::unexpected(session.error());
  // The response holds only ids and the handler, so the full record is read back to build the
  // command.
  auto info = state.manager->get_session(session->session_id);
  if (!info) return std::unexpected(session_not_found(session->session_id));
  // The environment comes from the same login-shell run held in `shell`, which the tmux check
  // above also waited on.
  auto env = pty_environment(shell.get(), std::nullopt);
  if (!env) return std::unexpected(SessionError{"SHELL_ENVIRONMENT_FAILED", env.error()});
  auto command = client_command_for(state, *info, exists, *env, request.cols, request.rows);
  if (!command) return std::unexpected(command.error());
  // Only a local session gets a working directory for its client.
  return TerminalClient{*session, std::move(command->first), std::move(command->second),
                        request.host ? std::nullopt : std::optional(request.cwd), std::move(*env)};
}

std::map<std::string, ConversationFinding> find_conversations(const std::vector<ConversationQuery>& queries) {
  std::map<std::string, int> panes;
  // The pane pid listing is fetched once, and only when some query is for codex-cli. If the
  // listing fails, the map stays empty.
  for (const auto& query : queries)
    if (query.agent_type == "codex-cli") {
      panes = list_pane_pids().value_or(std::map<std::string, int>{});
      break;
    }
  std::map<std::string, ConversationFinding> findings;
  for (const auto& query : queries) {
    std::vector<std::string> open_files;
    // Panes are keyed by agent id, which is also the tmux session's name. The files open in the
    // pane's process tree are where find_conversation reads a codex conversation id from.
    if (auto pane = panes.find(query.agent_id); pane != panes.end()) open_files = files_open_in_process_tree(pane->second);
    // If two queries share an agent id, the later query's finding replaces the earlier one.
    findings[query.agent_id] = find_conversation(user_conversation_stores(), query, open_files);
  }
  return findings;
}

bool check_tmux_session_exists(const std::string& session_name) { return session_exists(session_name); }

SessionResult<std::vector<std::string>> check_tmux_sessions_batch(const std::vector<std::string>& session_names) {
  auto live = list_active_sessions();
  if (!live) return std::unexpected(SessionError{"TMUX_LIST_FAILED", live.error()});
  std::vector<std::string> found;
  for (const auto& name : session_names)
    if (live->contains(name)) found.push_back(name);
  return found;
}

// Each name is killed with its own call, and a failure is simply not counted.
std::size_t kill_tmux_sessions_batch(const std::vector<std::string>& session_names) {
  std::size_t killed = 0;
  for (const auto& name : session_names)
    if (kill_tmux_session(name)) ++killed;
  return killed;
}

SessionResult<TmuxPaneSnapshot> get_tmux_pane_snapshot(const std::string& session_name) {
  // Checking existence first makes a missing session report SESSION_NOT_FOUND with its name,
  // rather than a tmux command error.
  if (!session_exists(session_name)) return std::unexpected(session_not_found(session_name));
  auto command = read_pane_command(session_name);
  if (!command) return std::unexpected(SessionError{"TMUX_COMMAND_FAILED", "Failed to read pane command: " + command.error()});
  auto content = capture_pane(session_name);
  if (!content) return std::unexpected(SessionError{"TMUX_COMMAND_FAILED", "Failed to capture pane: " + content.error()});
  return TmuxPaneSnapshot{*content, *command};
}

SessionResult<std::map<std::string, TmuxPaneSnapshot>> get_tmux_pane_snapshots_batch(
    const std::vector<std::string>& session_names) {
  auto live = list_active_sessions();
  if (!live) return std::unexpected(SessionError{"TMUX_LIST_FAILED", live.error()});
  std::vector<std::string> alive;
  for (const auto& name : session_names)
    if (live->contains(name)) alive.push_back(name);
  // Names that are not live are dropped silently, so the result can hold fewer entries than were
  // asked for.
  return capture_panes(alive);
}

SessionResult<std::vector<std::string>> get_tmux_pane_history(const std::string& session_name, std::uint32_t lines) {
  // As with the snapshot, a missing session is reported as SESSION_NOT_FOUND before any history is
  // captured.
  if (!session_exists(session_name)) return std::unexpected(session_not_found(session_name));
  auto history = capture_history(session_name, lines);
  if (!history) return std::unexpected(SessionError{"TMUX_COMMAND_FAILED", "Failed to capture history: " + history.error()});
  return *history;
}

}  // namespace kestrum
