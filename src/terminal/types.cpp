/*
 * Converts the terminal session types to the JSON the wire carries, and reads requests back from
 * it. Each to_json overload builds an object with camelCase keys. Every optional field is written
 * as null when empty, so every key is always present. The readers return std::expected and stop at
 * the first bad field, with a message naming it. create_session_request_from_json checks the
 * top-level keys first, and only then the nested `conversation` and `env` objects, which
 * conversation_start_from_json and env_map_from_json validate.
 */
#include "terminal/types.hpp"

#include <array>
#include <limits>

#include "terminal/conversations.hpp"
#include "terminal/ssh.hpp"

namespace kestrum {

Json to_json(SessionStatus status) {
  // Indexed by the enum's underlying value, so the order must follow SessionStatus's declaration
  // (Starting is 0, Error is 4); a new enumerator needs its name added here in the same place.
  static constexpr std::array<const char*, 5> names{"starting", "running", "stopping", "stopped", "error"};
  return names[static_cast<std::size_t>(status)];
}

namespace {
// An empty optional becomes null rather than an omitted key.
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
  json["host"] = optional_json(info.host);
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
  json["host"] = optional_json(request.host);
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

Json to_json(const ConversationFinding& finding) {
  Json json = Json::object();
  json["id"] = finding.id ? Json(*finding.id) : Json(nullptr);
  json["found"] = finding.found;
  return json;
}

// The first value that is not a string stops the read: {"A":"1","B":2} fails with "expected a
// string for `B`", and A is not returned either.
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


std::expected<std::uint16_t, std::string> required_u16(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(std::string("missing field `") + key + "`");
  // A negative integer is refused before get<uint64_t> could reinterpret it as a huge value, and a
  // fraction is neither kind of integer. For example, 65535 passes; 65536, -1 and 80.5 are
  // refused.
  bool whole = it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0);
  if (!whole || it->get<std::uint64_t>() > std::numeric_limits<std::uint16_t>::max())
    return std::unexpected(std::string("invalid value for `") + key + "`: expected an integer from 0 to 65535");
  return static_cast<std::uint16_t>(it->get<std::uint64_t>());
}


std::expected<ConversationStart, std::string> conversation_start_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected("expected an object");
  auto resume = optional_string_field(value, "resume");
  if (!resume) return std::unexpected(resume.error());
  auto after = optional_string_field(value, "after");
  if (!after) return std::unexpected(after.error());
  // Neither key given is allowed; both given is refused.
  if (*resume && *after) return std::unexpected("`resume` and `after` exclude each other");
  // Only the ids that are present are checked.
  for (const auto& id : {*resume, *after})
    if (id && !is_uuid(*id)) return std::unexpected("expected a UUID, not `" + *id + "`");
  auto prompt = optional_string_field(value, "firstPrompt");
  if (!prompt) return std::unexpected(prompt.error());
  // A prompt of only whitespace is stored as absent.
  if (*prompt && trim(**prompt).empty()) *prompt = std::nullopt;
  return ConversationStart{*resume, *after, *prompt};
}

}  // namespace

std::expected<CreateSessionRequest, std::string> create_session_request_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected("expected an object");
  // Required keys first, in their declared order, so the first missing one is named.
  auto name = string_field(value, "name");
  if (!name) return std::unexpected(name.error());
  auto cwd = string_field(value, "cwd");
  if (!cwd) return std::unexpected(cwd.error());
  auto cols = required_u16(value, "cols");
  if (!cols) return std::unexpected(cols.error());
  auto rows = required_u16(value, "rows");
  if (!rows) return std::unexpected(rows.error());
  auto tmux_name = optional_string_field(value, "tmuxSessionName");
  if (!tmux_name) return std::unexpected(tmux_name.error());
  auto agent_type = optional_string_field(value, "agentType");
  if (!agent_type) return std::unexpected(agent_type.error());

  auto host = optional_string_field(value, "host");
  if (!host) return std::unexpected(host.error());
  if (*host) {
    if (auto parsed = parse_ssh_host(**host); !parsed) return std::unexpected("invalid value for `host`: " + parsed.error());
  }

  // Positional initialisation follows CreateSessionRequest's field order: env stays empty and
  // conversation stays default until filled below. Reordering the struct's fields would silently
  // misassign these values.
  CreateSessionRequest request{*name, *cwd, *cols, *rows, *tmux_name, std::nullopt, *agent_type, {}, *host};
  // An absent or null `conversation` keeps the default ConversationStart, which has no resume, no
  // after and no prompt.
  if (auto conversation = value.find("conversation"); conversation != value.end() && !conversation->is_null()) {
    auto start = conversation_start_from_json(*conversation);
    if (!start) return std::unexpected("invalid value for `conversation`: " + start.error());
    request.conversation = *start;
  }
  if (auto env = value.find("env"); env != value.end() && !env->is_null()) {
    auto map = env_map_from_json(*env);
    if (!map) return std::unexpected("invalid value for `env`: " + map.error());
    request.env = *map;
  }
  return request;
}

std::expected<std::vector<ConversationQuery>, std::string> conversation_queries_from_json(const Json& value) {
  if (!value.is_array()) return std::unexpected("expected an array of agents");
  std::vector<ConversationQuery> queries;
  for (const auto& entry : value) {
    // A non-object element gets the same message as a non-array value.
    if (!entry.is_object()) return std::unexpected("expected an array of agents");
    auto agent_id = string_field(entry, "agentId");
    if (!agent_id) return std::unexpected(agent_id.error());
    auto agent_type = string_field(entry, "agentType");
    if (!agent_type) return std::unexpected(agent_type.error());
    auto known = optional_string_field(entry, "known");
    if (!known) return std::unexpected(known.error());
    // Only `known` is checked for form; agentId and agentType need only be strings.
    if (*known && !is_uuid(**known)) return std::unexpected("expected a UUID, not `" + **known + "`");
    queries.push_back({*agent_id, *agent_type, *known});
  }
  return queries;
}

}  // namespace kestrum
