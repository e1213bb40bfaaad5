#pragma once

// What every area's command entries are made of: the argument readers, the
// entry's shape and the answers' helpers.

#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatcher.hpp"
#include "git/workspace_setup.hpp"
#include "git/worktrees.hpp"
#include "terminal/conversations.hpp"
#include "terminal/environment.hpp"
#include "terminal/remote.hpp"

namespace kestrum::commands {

inline Answer ok(Json value) { return {true, std::move(value)}; }
inline Answer err(Json value) { return {false, std::move(value)}; }

// How a command names an argument it refuses.
inline std::string invalid_args(const std::string& command, const std::string& key, const std::string& detail) {
  return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

// Reads one command's arguments by key; every failure names the command and the key.
class Args {
 public:
  Args(const std::string& command, const Json& object) : command_(command), object_(object) {}

  const std::string& command() const { return command_; }

  std::expected<std::string, std::string> string(const char* key) const {
    auto value = find(key);
    if (!value) return std::unexpected(missing(key));
    if (!value->is_string()) return std::unexpected(invalid(key, "expected a string"));
    return value->get<std::string>();
  }

  std::expected<Json, std::string> object(const char* key) const {
    auto value = find(key);
    if (!value) return std::unexpected(missing(key));
    if (!value->is_object()) return std::unexpected(invalid(key, "expected an object"));
    return *value;
  }

  std::expected<std::string, std::string> optional_string(const char* key) const {
    auto value = find(key);
    if (!value || value->is_null()) return std::string();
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

  // Absent or null: none; otherwise an array of strings.
  std::expected<std::optional<std::vector<std::string>>, std::string> optional_strings(const char* key) const {
    auto value = find(key);
    if (!value || value->is_null()) return std::optional<std::vector<std::string>>{};
    auto items = strings(key);
    if (!items) return std::unexpected(items.error());
    return std::optional(*items);
  }

  // One of the names the command knows, by its index in `names`.
  std::expected<std::size_t, std::string> choice(const char* key, std::initializer_list<const char*> names) const {
    auto value = string(key);
    if (!value) return std::unexpected(value.error());
    std::string listed;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (*value == names.begin()[i]) return i;
      listed += (i ? ", " : "") + std::string(names.begin()[i]);
    }
    return std::unexpected(invalid(key, "expected one of " + listed));
  }

  std::expected<WorkspaceScripts, std::string> scripts(const char* key) const {
    auto value = find(key);
    if (!value || value->is_null()) return WorkspaceScripts{};
    auto scripts = workspace_scripts_from_json(*value);
    if (!scripts) return std::unexpected(invalid(key, scripts.error()));
    return *scripts;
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
    return invalid_args(command_, key, detail);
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
  // Runs on the one thread of such calls, after every one made before it:
  // the records reach the file in the order the page wrote them, and the
  // thread that draws the window never waits for the disk.
  bool in_order = false;
};

// One area's entries, by command name.
using Entries = std::vector<std::pair<std::string, Command>>;

template <typename T>
Answer session_answer(const SessionResult<T>& result, auto to_value) {
  if (!result) return err(to_json(result.error()));
  return ok(to_value(*result));
}

inline Json snapshots_json(const std::map<std::string, TmuxPaneSnapshot>& snapshots) {
  Json json = Json::object();
  for (const auto& [name, snapshot] : snapshots) json[name] = to_json(snapshot);
  return json;
}

}  // namespace kestrum::commands
