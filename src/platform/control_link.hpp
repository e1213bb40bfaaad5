#pragma once

#include <expected>
#include <memory>
#include <string>

#include "control/control_requests.hpp"
#include "control/control_socket.hpp"
#include "control/page_requests.hpp"
#include "platform/facilities.hpp"
#include "platform/gtk/events.hpp"

namespace kestrum {

// The control socket of the running app, linked to its window: requests for
// the page go to it as host events and come back through `control.answer`;
// the agent programs' reports go to it as events of their own.
class ControlLink {
 public:
  ControlLink(Events& events, FacilityTable& facilities);
  ~ControlLink();
  ControlLink(const ControlLink&) = delete;
  ControlLink& operator=(const ControlLink&) = delete;

  // Listens in the user's runtime folder; the app runs on without the socket when this fails.
  std::expected<void, std::string> start();

 private:
  Events& events_;
  PageRequests page_;
  ControlRequests requests_;
  std::unique_ptr<ControlServer> server_;
};

}  // namespace kestrum
