#include "terminal/types.hpp"

#include <array>
#include <limits>

namespace kestrum {

Json to_json(SessionStatus status) {
  static constexpr std::array<const char*, 5> names{"starting", "running", "stopping", "stopped", "error"};
  return names[static_cast<std::size_t>(status)];
}

namespace {
template <typename T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}
}  // namespace

Json to_json(const SessionInfo& info) {
  Json json = Json::object();
  json["id"] = info.id;
  json["name"] = info.name;
  json["tmuxSessionName"] = info.tmux_session_name;
  json["status"] = to_json(info.status);
  json["cwd"] = info.cwd;
  json["createdAt"] = info.created_at;
  json["ptyHandler"] = optional_json(info.pty_handler);
  json["agentType"] = optional_json(info.agent_type);
  return json;
}

Json to_json(const SessionError& error) {
  Json json = Json::object();
  json["code"] = error.code;
  json["message"] = error.message;
  return json;
}

Json to_json(const CreateSessionRequest& request) {
  Json json = Json::object();
  json["name"] = request.name;
  json["cwd"] = request.cwd;
  json["cols"] = request.cols;
  json["rows"] = request.rows;
  json["tmuxSessionName"] = optional_json(request.tmux_session_name);
  json["env"] = request.env ? Json(*request.env) : Json(nullptr);
  json["agentType"] = optional_json(request.agent_type);
  return json;
}

Json to_json(const CreateSessionResponse& response) {
  Json json = Json::object();
  json["sessionId"] = response.session_id;
  json["tmuxSessionName"] = response.tmux_session_name;
  json["ptyHandler"] = response.pty_handler;
  return json;
}

Json to_json(const TmuxPaneSnapshot& snapshot) {
  Json json = Json::object();
  json["content"] = snapshot.content;
  json["currentCommand"] = snapshot.current_command;
  return json;
}

std::expected<EnvMap, std::string> env_map_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected("expected an object of strings");
  EnvMap env;
  for (const auto& [key, entry] : value.items()) {
    if (!entry.is_string()) return std::unexpected("expected a string for `" + key + "`");
    env[key] = entry.get<std::string>();
  }
  return env;
}

namespace {

std::expected<std::string, std::string> required_string(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(std::string("missing field `") + key + "`");
  if (!it->is_string()) return std::unexpected(std::string("invalid type for `") + key + "`: expected a string");
  return it->get<std::string>();
}

std::expected<std::uint16_t, std::string> required_u16(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(std::string("missing field `") + key + "`");
  bool whole = it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0);
  if (!whole || it->get<std::uint64_t>() > std::numeric_limits<std::uint16_t>::max())
    return std::unexpected(std::string("invalid value for `") + key + "`: expected an integer from 0 to 65535");
  return static_cast<std::uint16_t>(it->get<std::uint64_t>());
}

std::expected<std::optional<std::string>, std::string> optional_string(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::unexpected(std::string("invalid type for `") + key + "`: expected a string or null");
  return std::optional<std::string>{it->get<std::string>()};
}

}  // namespace

std::expected<CreateSessionRequest, std::string> create_session_request_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected("expected an object");
  // Required keys first, in their declared order, so the first missing one is named.
  auto name = required_string(value, "name");
  if (!name) return std::unexpected(name.error());
  auto cwd = required_string(value, "cwd");
  if (!cwd) return std::unexpected(cwd.error());
  auto cols = required_u16(value, "cols");
  if (!cols) return std::unexpected(cols.error());
  auto rows = required_u16(value, "rows");
  if (!rows) return std::unexpected(rows.error());
  auto tmux_name = optional_string(value, "tmuxSessionName");
  if (!tmux_name) return std::unexpected(tmux_name.error());
  auto agent_type = optional_string(value, "agentType");
  if (!agent_type) return std::unexpected(agent_type.error());

  CreateSessionRequest request{*name, *cwd, *cols, *rows, *tmux_name, std::nullopt, *agent_type};
  if (auto env = value.find("env"); env != value.end() && !env->is_null()) {
    auto map = env_map_from_json(*env);
    if (!map) return std::unexpected("invalid value for `env`: " + map.error());
    request.env = *map;
  }
  return request;
}

}  // namespace kestrum
