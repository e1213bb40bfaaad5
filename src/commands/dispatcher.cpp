#include "commands/dispatcher.hpp"

#include <filesystem>
#include <limits>
#include <unordered_map>

#include "git/worktrees.hpp"
#include "terminal/environment.hpp"
#include "terminal/remote.hpp"

namespace kestrum {

namespace {

Answer ok(Json value) { return {true, std::move(value)}; }
Answer err(Json value) { return {false, std::move(value)}; }

// Reads one command's arguments by key; every failure names the command and the key.
class Args {
 public:
  Args(const std::string& command, const Json& object) : command_(command), object_(object) {}

  std::expected<std::string, std::string> string(const char* key) const {
    auto value = find(key);
    if (!value) return std::unexpected(missing(key));
    if (!value->is_string()) return std::unexpected(invalid(key, "expected a string"));
    return value->get<std::string>();
  }

  std::expected<std::vector<std::string>, std::string> strings(const char* key) const {
    auto value = find(key);
    if (!value) return std::unexpected(missing(key));
    if (!value->is_array()) return std::unexpected(invalid(key, "expected an array of strings"));
    std::vector<std::string> items;
    for (const auto& item : *value) {
      if (!item.is_string()) return std::unexpected(invalid(key, "expected an array of strings"));
      items.push_back(item.get<std::string>());
    }
    return items;
  }

  std::expected<std::uint32_t, std::string> u32(const char* key) const {
    auto value = find(key);
    if (!value) return std::unexpected(missing(key));
    bool whole = value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0);
    if (!whole || value->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(invalid(key, "expected an integer from 0 to 4294967295"));
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  }

  std::expected<std::optional<EnvMap>, std::string> optional_env(const char* key) const {
    auto value = find(key);
    if (!value || value->is_null()) return std::optional<EnvMap>{};
    auto env = env_map_from_json(*value);
    if (!env) return std::unexpected(invalid(key, env.error()));
    return std::optional<EnvMap>{*env};
  }

  std::expected<bool, std::string> optional_flag(const char* key) const {
    auto value = find(key);
    if (!value || value->is_null()) return false;
    if (!value->is_boolean()) return std::unexpected(invalid(key, "expected a boolean"));
    return value->get<bool>();
  }

  std::expected<std::vector<ConversationQuery>, std::string> conversation_queries(const char* key) const {
    auto value = find(key);
    if (!value) return std::unexpected(missing(key));
    auto queries = conversation_queries_from_json(*value);
    if (!queries) return std::unexpected(invalid(key, queries.error()));
    return *queries;
  }

  std::expected<Worktree, std::string> worktree(const char* key) const {
    auto value = find(key);
    if (!value) return std::unexpected(missing(key));
    auto worktree = worktree_from_json(*value);
    if (!worktree) return std::unexpected(invalid(key, worktree.error()));
    return *worktree;
  }

  std::expected<ChangedFile, std::string> changed_file(const char* key) const {
    auto value = find(key);
    if (!value) return std::unexpected(missing(key));
    auto file = changed_file_from_json(*value);
    if (!file) return std::unexpected(invalid(key, file.error()));
    return *file;
  }

  // A folder of the app's own worktrees: nothing else is ever removed by path.
  std::expected<std::string, std::string> app_worktree(const char* key) const {
    auto path = string(key);
    if (!path) return path;
    const std::string root = user_data_home() + "/kestrum/worktrees/";
    if (!path->starts_with(root) || ("/" + *path + "/").find("/../") != std::string::npos || path->size() == root.size())
      return std::unexpected(invalid(key, "expected a worktree folder the app made"));
    return path;
  }

  // A host of a remote workspace, when the call names one.
  std::expected<std::optional<SshHost>, std::string> optional_host(const char* key) const {
    auto value = find(key);
    if (!value || value->is_null()) return std::optional<SshHost>{};
    if (!value->is_string()) return std::unexpected(invalid(key, "expected a string"));
    auto host = parse_ssh_host(value->get<std::string>());
    if (!host) return std::unexpected(invalid(key, host.error()));
    return std::optional<SshHost>{*host};
  }

  std::expected<SshHost, std::string> host(const char* key) const {
    auto value = optional_host(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(missing(key));
    return **value;
  }

  std::expected<CreateSessionRequest, std::string> request(const char* key) const {
    auto value = find(key);
    if (!value) return std::unexpected(missing(key));
    auto request = create_session_request_from_json(*value);
    if (!request) return std::unexpected(invalid(key, request.error()));
    return *request;
  }

 private:
  const Json* find(const char* key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  std::string missing(const char* key) const { return invalid(key, "missing required key"); }
  std::string invalid(const char* key, const std::string& detail) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + detail;
  }

  const std::string& command_;
  const Json& object_;
};

// A command reads its arguments first and, when they are sound, hands back
// the work to run (inline or on the pool).
using Work = std::function<Answer()>;
using Prepared = std::expected<Work, std::string>;
using Prepare = Prepared (*)(const Args&, const HostContext&);

struct Command {
  bool sync;
  Prepare prepare;
  bool exits = false;  // ends the process once the call is answered
};

template <typename T>
Answer session_answer(const SessionResult<T>& result, auto to_value) {
  if (!result) return err(to_json(result.error()));
  return ok(to_value(*result));
}

Json snapshots_json(const std::map<std::string, TmuxPaneSnapshot>& snapshots) {
  Json json = Json::object();
  for (const auto& [name, snapshot] : snapshots) json[name] = to_json(snapshot);
  return json;
}

Json sessions_json(const std::vector<SessionInfo>& sessions) {
  Json json = Json::array();
  for (const auto& info : sessions) json.push_back(to_json(info));
  return json;
}

const std::unordered_map<std::string, Command>& command_table() {
  static const std::unordered_map<std::string, Command> table{
      {"greet",
       {true,
        [](const Args& args, const HostContext&) -> Prepared {
          auto name = args.string("name");
          if (!name) return std::unexpected(name.error());
          return [name = *name] { return ok("Hello, " + name + "! Kestrum is at your service."); };
        }}},
      {"exit_app",
       {true,
        [](const Args&, const HostContext&) -> Prepared { return [] { return ok(nullptr); }; },
        true}},
      {"get_shell",
       {false,
        [](const Args&, const HostContext&) -> Prepared {
          return [] {
            auto environment = get_user_shell_environment();
            return environment ? ok(environment->shell) : err(environment.error());
          };
        }}},
      {"check_command",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto name = args.string("name");
          if (!name) return std::unexpected(name.error());
          auto host = args.optional_host("host");
          if (!host) return std::unexpected(host.error());
          return [name = *name, host = *host] {
            if (!host) return ok(is_command_available(name));
            auto found = remote_command_available(*host, name);
            return found ? ok(*found) : err(to_json(found.error()));
          };
        }}},
      {"get_terminal_env",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto cwd = args.string("cwd");
          if (!cwd) return std::unexpected(cwd.error());
          auto additional = args.optional_env("additionalEnv");
          if (!additional) return std::unexpected(additional.error());
          return [cwd = *cwd, additional = *additional] {
            auto env = build_pty_environment(cwd, additional);
            return env ? ok(Json(*env)) : err(env.error());
          };
        }}},
      {"create_terminal_session",
       {false,
        [](const Args& args, const HostContext& context) -> Prepared {
          auto request = args.request("request");
          if (!request) return std::unexpected(request.error());
          return [state = context.state, request = *request] {
            return session_answer(create_terminal_session(*state, request),
                                  [](const auto& response) { return to_json(response); });
          };
        }}},
      {"get_terminal_session",
       {false,
        [](const Args& args, const HostContext& context) -> Prepared {
          auto id = args.string("sessionId");
          if (!id) return std::unexpected(id.error());
          return [state = context.state, id = *id] {
            auto info = get_terminal_session(*state, id);
            return ok(info ? to_json(*info) : Json(nullptr));
          };
        }}},
      {"list_terminal_sessions",
       {false,
        [](const Args&, const HostContext& context) -> Prepared {
          return [state = context.state] { return ok(sessions_json(list_terminal_sessions(*state))); };
        }}},
      {"update_session_pty_handler",
       {false,
        [](const Args& args, const HostContext& context) -> Prepared {
          auto id = args.string("sessionId");
          if (!id) return std::unexpected(id.error());
          auto handler = args.u32("ptyHandler");
          if (!handler) return std::unexpected(handler.error());
          return [state = context.state, id = *id, handler = *handler] {
            update_session_pty_handler(*state, id, handler);
            return ok(nullptr);
          };
        }}},
      {"terminate_terminal_session",
       {false,
        [](const Args& args, const HostContext& context) -> Prepared {
          auto id = args.string("sessionId");
          if (!id) return std::unexpected(id.error());
          return [state = context.state, id = *id] {
            auto result = terminate_terminal_session(*state, id);
            return result ? ok(nullptr) : err(to_json(result.error()));
          };
        }}},
      {"terminate_all_terminal_sessions",
       {false,
        [](const Args&, const HostContext& context) -> Prepared {
          return [state = context.state] { return ok(terminate_all_terminal_sessions(*state)); };
        }}},
      {"remove_session_by_name",
       {false,
        [](const Args& args, const HostContext& context) -> Prepared {
          auto name = args.string("sessionName");
          if (!name) return std::unexpected(name.error());
          return [state = context.state, name = *name] {
            remove_session_by_name(*state, name);
            return ok(nullptr);
          };
        }}},
      {"get_tmux_spawn_command",
       {false,
        [](const Args& args, const HostContext& context) -> Prepared {
          auto id = args.string("sessionId");
          if (!id) return std::unexpected(id.error());
          auto detached = args.optional_flag("detached");
          if (!detached) return std::unexpected(detached.error());
          return [state = context.state, id = *id, detached = *detached] {
            return session_answer(get_tmux_spawn_command(*state, id, detached),
                                  [](const auto& command) { return Json::array({command.first, command.second}); });
          };
        }}},
      {"find_conversations",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto queries = args.conversation_queries("agents");
          if (!queries) return std::unexpected(queries.error());
          return [queries = *queries] {
            Json findings = Json::object();
            for (const auto& [agent, finding] : find_conversations(queries)) findings[agent] = to_json(finding);
            return ok(std::move(findings));
          };
        }}},
      {"git_repository",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto folder = args.string("folder");
          if (!folder) return std::unexpected(folder.error());
          return [folder = *folder] {
            auto found = find_repository(folder);
            if (!found) return err(found.error());
            return ok(Json{{"top", found->top}, {"head", found->head}, {"branch", found->branch ? Json(*found->branch) : Json(nullptr)}});
          };
        }}},
      {"create_worktree",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto folder = args.string("folder");
          if (!folder) return std::unexpected(folder.error());
          auto name = args.string("taskName");
          if (!name) return std::unexpected(name.error());
          auto id = args.string("taskId");
          if (!id) return std::unexpected(id.error());
          return [folder = *folder, name = *name, id = *id] {
            auto made = create_worktree(folder, user_data_home(), name, id);
            return made ? ok(to_json(*made)) : err(made.error());
          };
        }}},
      {"worktree_changes",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          return [worktree = *worktree] {
            // A folder deleted by hand is news for the task, not a failure.
            std::error_code error;
            if (!std::filesystem::is_directory(worktree.path, error)) return ok(Json{{"exists", false}, {"files", Json::array()}});
            auto changes = worktree_changes(worktree.path, worktree.base_commit);
            if (!changes) return err(changes.error());
            Json files = Json::array();
            for (const auto& file : *changes) files.push_back(to_json(file));
            return ok(Json{{"exists", true}, {"files", std::move(files)}});
          };
        }}},
      {"worktree_file_diff",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          auto file = args.changed_file("file");
          if (!file) return std::unexpected(file.error());
          return [worktree = *worktree, file = *file] {
            constexpr std::size_t DIFF_LIMIT = 512 * 1024;
            auto diff = worktree_file_diff(worktree.path, worktree.base_commit, file, DIFF_LIMIT);
            if (!diff) return err(diff.error());
            return ok(Json{{"text", diff->text}, {"truncated", diff->truncated}, {"binary", diff->binary}});
          };
        }}},
      {"worktree_removal_risk",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          return [worktree = *worktree] {
            auto risk = removal_risk(worktree);
            if (!risk) return err(risk.error());
            return ok(Json{{"exists", risk->exists},
                           {"uncommittedFiles", risk->uncommitted_files},
                           {"unmergedCommits", risk->unmerged_commits}});
          };
        }}},
      {"remove_worktree",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          auto force = args.optional_flag("force");
          if (!force) return std::unexpected(force.error());
          return [worktree = *worktree, force = *force] {
            auto removed = remove_worktree(worktree, force);
            return removed ? ok(Json{{"branchDeleted", removed->branch_deleted}}) : err(removed.error());
          };
        }}},
      {"list_app_worktrees",
       {false,
        [](const Args&, const HostContext&) -> Prepared {
          return [] {
            Json kept = Json::array();
            for (const auto& worktree : list_app_worktrees(user_data_home()))
              kept.push_back(Json{{"path", worktree.path},
                                  {"bytes", worktree.bytes},
                                  {"branch", worktree.branch ? Json(*worktree.branch) : Json(nullptr)}});
            return ok(std::move(kept));
          };
        }}},
      {"unheld_worktree_risk",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto path = args.app_worktree("path");
          if (!path) return std::unexpected(path.error());
          return [path = *path] {
            auto risk = unheld_removal_risk(path);
            if (!risk) return err(risk.error());
            return ok(Json{{"exists", risk->exists},
                           {"uncommittedFiles", risk->uncommitted_files},
                           {"unmergedCommits", risk->unmerged_commits}});
          };
        }}},
      {"remove_unheld_worktree",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto path = args.app_worktree("path");
          if (!path) return std::unexpected(path.error());
          auto force = args.optional_flag("force");
          if (!force) return std::unexpected(force.error());
          return [path = *path, force = *force] {
            auto removed = remove_unheld_worktree(path, force);
            return removed ? ok(Json{{"branchDeleted", removed->branch_deleted}}) : err(removed.error());
          };
        }}},
      {"check_tmux_session_exists",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto name = args.string("sessionName");
          if (!name) return std::unexpected(name.error());
          auto host = args.optional_host("host");
          if (!host) return std::unexpected(host.error());
          return [name = *name, host = *host] {
            if (!host) return ok(check_tmux_session_exists(name));
            auto poll = poll_remote_sessions(*host, {name}, false);
            return poll ? ok(!poll->alive.empty()) : err(to_json(poll.error()));
          };
        }}},
      {"check_tmux_sessions_batch",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto names = args.strings("sessionNames");
          if (!names) return std::unexpected(names.error());
          auto host = args.optional_host("host");
          if (!host) return std::unexpected(host.error());
          return [names = *names, host = *host] {
            if (!host) return session_answer(check_tmux_sessions_batch(names), [](const auto& found) { return Json(found); });
            return session_answer(poll_remote_sessions(*host, names, false), [](const auto& poll) { return Json(poll.alive); });
          };
        }}},
      {"kill_tmux_sessions_batch",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto names = args.strings("sessionNames");
          if (!names) return std::unexpected(names.error());
          auto host = args.optional_host("host");
          if (!host) return std::unexpected(host.error());
          return [names = *names, host = *host] {
            if (!host) return ok(kill_tmux_sessions_batch(names));
            return session_answer(kill_remote_sessions(*host, names), [](auto killed) { return Json(killed); });
          };
        }}},
      {"poll_remote_sessions",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto host = args.host("host");
          if (!host) return std::unexpected(host.error());
          auto names = args.strings("sessionNames");
          if (!names) return std::unexpected(names.error());
          return [host = *host, names = *names] {
            return session_answer(poll_remote_sessions(host, names), [](const auto& poll) {
              return Json{{"alive", poll.alive}, {"panes", snapshots_json(poll.panes)}};
            });
          };
        }}},
      {"check_remote_workspace",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto host = args.host("host");
          if (!host) return std::unexpected(host.error());
          auto folder = args.string("folder");
          if (!folder) return std::unexpected(folder.error());
          return [host = *host, folder = *folder] {
            return session_answer(check_remote_workspace(host, folder), [](const auto& check) {
              return Json{{"folder", check.folder}, {"tmuxVersion", check.tmux_version}};
            });
          };
        }}},
      {"get_ssh_connect_command",
       {true,
        [](const Args& args, const HostContext&) -> Prepared {
          auto host = args.host("host");
          if (!host) return std::unexpected(host.error());
          return [host = *host] {
            auto [program, arguments] = remote_connect_command(host);
            return ok(Json::array({program, arguments}));
          };
        }}},
      {"list_ssh_hosts",
       {false,
        [](const Args&, const HostContext&) -> Prepared { return [] { return ok(Json(ssh_config_aliases())); }; }}},
      {"get_tmux_pane_snapshot",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto name = args.string("sessionName");
          if (!name) return std::unexpected(name.error());
          return [name = *name] {
            return session_answer(get_tmux_pane_snapshot(name), [](const auto& snapshot) { return to_json(snapshot); });
          };
        }}},
      {"get_tmux_pane_snapshots_batch",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto names = args.strings("sessionNames");
          if (!names) return std::unexpected(names.error());
          return [names = *names] { return session_answer(get_tmux_pane_snapshots_batch(names), snapshots_json); };
        }}},
  };
  return table;
}

}  // namespace

Dispatcher::Dispatcher(HostContext context, WorkerPool& pool) : context_(std::move(context)), pool_(pool) {}

bool Dispatcher::dispatch(const std::string& name, const Json& args, Reply reply) {
  const auto& table = command_table();
  auto command = table.find(name);
  if (command == table.end()) return false;

  auto work = command->second.prepare(Args(name, args), context_);
  if (!work) {
    reply(err(work.error()));
  } else if (command->second.sync) {
    reply((*work)());
    if (command->second.exits && context_.exit_app) context_.exit_app();
  } else {
    pool_.submit([work = std::move(*work), reply = std::move(reply)] { reply(work()); });
  }
  return true;
}

}  // namespace kestrum
