/*
 * Checks each control-socket request and sends it where it belongs. An agent-event report is
 * validated, trimmed to agent, event and an optional time, handed to the agent-event callback, and
 * answered ok at once. The listed page commands go to PageRequests, with a time limit chosen by
 * command: 30 s, 120 s for creation, or the wait's own timeout plus a margin. Any other command
 * name is answered with unknown_command.
 */
#include "control/control_requests.hpp"

#include <array>
#include <chrono>
#include <cmath>

namespace kestrum {

namespace {

using std::chrono::milliseconds;

// How long the page has for each request; a wait has its own time-out and
// this much more, so that the page's own time-out answer arrives first.
constexpr milliseconds page_time = milliseconds(30'000);
// A new task or agent gets 120 s from the page instead of the usual 30 s.
constexpr milliseconds creation_time = milliseconds(120'000);  // a worktree is made first
constexpr milliseconds wait_margin = milliseconds(10'000);
// One day in seconds, 86400, the upper bound named in the wait's usage message.
constexpr double wait_limit_seconds = 24 * 60 * 60;
constexpr double default_wait_seconds = 600;
constexpr std::size_t agent_id_limit = 200;

constexpr std::array page_commands{"list", "status", "new-task", "new-agent", "send", "wait", "screen", "archive", "usage"};
constexpr std::array agent_events{"UserPromptSubmit", "PermissionRequest", "Stop", "Interrupt"};

// A linear scan that compares the name against each C string in the array, using std::string
// equality.
template <std::size_t N>
bool among(const std::array<const char*, N>& names, const std::string& name) {
  for (const char* known : names)
    if (name == known) return true;
  return false;
}

Json usage(std::string message) { return control_error("usage", std::move(message)); }

}  // namespace

bool is_agent_event(const std::string& event) { return among(agent_events, event); }

ControlRequests::ControlRequests(PageRequests& page, AgentEvent agent_event)
    : page_(page), agent_event_(std::move(agent_event)) {}

void ControlRequests::handle(const std::string& cmd, const Json& args, ControlReply reply) {
  if (cmd == "agent-event") {
    const Json agent = args.value("agent", Json());
    const Json event = args.value("event", Json());
    // An agent id must be a non-empty string of at most 200 bytes.
    if (!agent.is_string() || agent.get<std::string>().empty() || agent.get<std::string>().size() > agent_id_limit)
      return reply(usage("`agent` must be an agent id"));
    if (!event.is_string() || !is_agent_event(event.get<std::string>()))
      return reply(usage("`event` must be one of UserPromptSubmit, PermissionRequest, Stop, Interrupt"));
    const Json at = args.value("at", Json());
    // The time is optional, but when it is present it must be an integer; a fractional number is
    // refused.
    if (!at.is_null() && !at.is_number_integer()) return reply(usage("`at` must be the time in milliseconds since 1970"));
    // Only these fields are passed on; any other argument in the request is dropped.
    Json report{{"agent", agent}, {"event", event}};
    if (!at.is_null()) report["at"] = at;
    agent_event_(report);
    return reply(Json{{"ok", nullptr}});
  }
  if (!among(page_commands, cmd)) return reply(control_error("unknown_command", "no command `" + cmd + "`"));

  milliseconds time = cmd == "new-task" || cmd == "new-agent" ? creation_time : page_time;
  // This is a copy, so the defaulted timeout can be written into what the page receives.
  Json page_args = args;
  if (cmd == "wait") {
    // A wait without a timeout gets 600 s.
    const Json timeout = args.value("timeout", Json(default_wait_seconds));
    if (!timeout.is_number() || !std::isfinite(timeout.get<double>()) || timeout.get<double>() < 0 ||
        timeout.get<double>() > wait_limit_seconds)
      return reply(usage("`timeout` must be a number of seconds from 0 to 86400"));
    page_args["timeout"] = timeout;
    // Example: a timeout of 600 gives 600000 ms plus 10000 ms, so 610000 ms. The page's own
    // timeout answer therefore arrives before this limit runs out. A timeout of 0 still gives
    // 10000 ms.
    time = milliseconds(static_cast<long long>(timeout.get<double>() * 1000)) + wait_margin;
  }
  page_.ask(cmd, page_args, time, std::move(reply));
}

}  // namespace kestrum
