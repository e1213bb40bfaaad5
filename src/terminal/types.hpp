#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace kestrum {

// How an agent's program is started: a new conversation, following the one
// begun before (if any), or the resumption of a begun one.
struct ConversationStart {
  std::optional<std::string> resume;
  std::optional<std::string> after;
  // What the user asked for when making the agent: the program starts with it.
  std::optional<std::string> first_prompt;

  bool operator==(const ConversationStart&) const = default;
};

enum class SessionStatus { Starting, Running, Stopping, Stopped, Error };

struct SessionInfo {
  std::string id;
  std::string name;
  std::string tmux_session_name;
  SessionStatus status = SessionStatus::Starting;
  std::string cwd;
  std::int64_t created_at = 0;  // seconds since the Unix epoch
  std::optional<std::uint32_t> pty_handler;
  std::optional<std::string> agent_type;
  ConversationStart conversation;
  std::optional<std::string> host;  // the ssh host whose tmux runs the session; none: this machine

  bool operator==(const SessionInfo&) const = default;
};

struct SessionError {
  std::string code;
  std::string message;

  bool operator==(const SessionError&) const = default;
};

using EnvMap = std::map<std::string, std::string>;

struct CreateSessionRequest {
  std::string name;
  std::string cwd;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<std::string> tmux_session_name;
  std::optional<EnvMap> env;
  std::optional<std::string> agent_type;
  ConversationStart conversation;
  std::optional<std::string> host;
};

struct CreateSessionResponse {
  std::string session_id;
  std::string tmux_session_name;
  std::uint32_t pty_handler = 0;
};

// What the app knows of an agent's conversation, and what it asks about it.
struct ConversationQuery {
  std::string agent_id;  // also the name of its tmux session
  std::string agent_type;
  std::optional<std::string> known;  // the conversation last seen begun
};

struct ConversationFinding {
  std::optional<std::string> id;  // the latest begun conversation: a newer one found, else `known`
  bool found = false;             // whether the program still keeps it

  bool operator==(const ConversationFinding&) const = default;
};

struct TmuxPaneSnapshot {
  std::string content;
  std::string current_command;

  bool operator==(const TmuxPaneSnapshot&) const = default;
};

Json to_json(SessionStatus status);
Json to_json(const SessionInfo& info);
Json to_json(const SessionError& error);
Json to_json(const CreateSessionRequest& request);
Json to_json(const CreateSessionResponse& response);
Json to_json(const TmuxPaneSnapshot& snapshot);
Json to_json(const ConversationFinding& finding);  // {id: string | null, found}

// Reads a request the way the wire expects: the first missing required key is
// named (name, cwd, cols, rows), optional keys may be absent or null, unknown
// keys are ignored, and a value of the wrong type is refused. `conversation`
// is an object with at most one of `resume` and `after`, each a UUID.
std::expected<CreateSessionRequest, std::string> create_session_request_from_json(const Json& value);

// Reads an array of {agentId, agentType, known?}; a `known` that is not a UUID is refused.
std::expected<std::vector<ConversationQuery>, std::string> conversation_queries_from_json(const Json& value);

// Reads an object of strings (environment maps), refusing any other value.
std::expected<EnvMap, std::string> env_map_from_json(const Json& value);

}  // namespace kestrum
