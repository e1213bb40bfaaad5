#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace kestrum {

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
};

struct CreateSessionResponse {
  std::string session_id;
  std::string tmux_session_name;
  std::uint32_t pty_handler = 0;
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

// Reads a request the way the wire expects: the first missing required key is
// named (name, cwd, cols, rows), optional keys may be absent or null, unknown
// keys are ignored, and a value of the wrong type is refused.
std::expected<CreateSessionRequest, std::string> create_session_request_from_json(const Json& value);

// Reads an object of strings (environment maps), refusing any other value.
std::expected<EnvMap, std::string> env_map_from_json(const Json& value);

}  // namespace kestrum
