#include "terminal/status_hooks.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace kestrum {

namespace {

constexpr std::array events{"UserPromptSubmit", "PermissionRequest", "Stop", "Interrupt"};

// Plain enough to sit inside single quotes in any shell, and inside a JSON or TOML string.
bool plain(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ':' || c == '@';
  });
}

std::string report_command(std::string_view reporter, std::string_view agent_id, const char* event) {
  return std::string(reporter) + " agent-event --agent " + std::string(agent_id) + " --event " + event;
}

}  // namespace

std::optional<std::string> status_hook_options(const std::optional<std::string>& agent_type, std::string_view reporter,
                                               std::string_view agent_id) {
  if (!agent_type || !plain(reporter) || !plain(agent_id)) return std::nullopt;
  if (*agent_type == "claude-code-cli") {
    // Async: the program goes on at once and never waits on the app.
    std::string hooks;
    for (const char* event : events) {
      if (!hooks.empty()) hooks += ",";
      hooks += std::string("\"") + event + "\":[{\"hooks\":[{\"type\":\"command\",\"command\":\"" +
               report_command(reporter, agent_id, event) + "\",\"async\":true,\"timeout\":5}]}]";
    }
    return "--settings '{\"hooks\":{" + hooks + "}}'";
  }
  if (*agent_type == "codex-cli") {
    // Hooks given on the command line run only with the trust check passed
    // over; without that the program asks, and trusting writes the user's config.
    std::string options = "--dangerously-bypass-hook-trust";
    for (const char* event : events)
      options += std::string(" -c 'hooks.") + event + "=[{hooks=[{type=\"command\",command=\"" +
                 report_command(reporter, agent_id, event) + "\",timeout=5}]}]'";
    return options;
  }
  return std::nullopt;
}

std::string with_status_hooks(const std::string& command, const std::optional<std::string>& agent_type,
                              std::string_view reporter, std::string_view agent_id) {
  auto options = status_hook_options(agent_type, reporter, agent_id);
  if (!options) return command;
  auto program_end = command.find(' ');
  if (program_end == std::string::npos) return command + " " + *options;
  return command.substr(0, program_end) + " " + *options + command.substr(program_end);
}

}  // namespace kestrum
