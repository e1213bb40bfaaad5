#pragma once

#include <functional>
#include <string>

#include "base/json.hpp"
#include "control/control_socket.hpp"
#include "control/page_requests.hpp"

namespace kestrum {

// The events an agent program reports through its hooks, which the status
// store takes as that program's word on its state.
bool is_agent_event(const std::string& event);

// What the control socket answers, and where each request goes: the records
// and every agent's status are the page's, so those requests go to the page
// and run there as the window's own actions do; an agent program's report is
// handed on to the page as an event and answered at once.
class ControlRequests {
 public:
  using AgentEvent = std::function<void(const Json& event)>;

  ControlRequests(PageRequests& page, AgentEvent agent_event);

  void handle(const std::string& cmd, const Json& args, ControlReply reply);

 private:
  PageRequests& page_;
  AgentEvent agent_event_;
};

}  // namespace kestrum
