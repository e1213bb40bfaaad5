/*
 * Connects the control socket to the window's event system. Page requests are posted to the GLib
 * main loop and emitted as "control-request" events. The page replies through the "control.answer"
 * facility, which hands the answer back to PageRequests. Agent reports also go through the main
 * loop and leave as "agent-event" events. start must be called for the socket to listen, and the
 * destructor releases the server before the other members.
 */
#include "platform/control_link.hpp"

#include <glib.h>

#include <functional>

namespace kestrum {

namespace {

constexpr const char* request_event = "control-request";
constexpr const char* agent_event = "agent-event";

// The socket's thread hands work to the main loop, where the web view lives.
void on_main_loop(std::function<void()> task) {
  // GLib holds a heap copy of the task; returning G_SOURCE_REMOVE runs it once, then the destroy
  // notify deletes it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

ControlLink::ControlLink(Events& events, FacilityTable& facilities)
    : events_(events),
      page_([this](const Json& request) {
        // The request is copied into the task because it runs later; with no listener yet, no page
        // can answer, so it is answered at once with not_ready.
        on_main_loop([this, request] {
          if (events_.has_listeners(request_event)) events_.emit(request_event, request);
          else page_.answer(request["id"], control_error("not_ready", "the window is not ready yet"));
        });
        return true;
      }),
      requests_(page_, [this](const Json& event) { on_main_loop([this, event] { events_.emit(agent_event, event); }); }) {
  events_.reserve(request_event);
  events_.reserve(agent_event);
  // The handler captures this, so the facility table must not call it after the link is destroyed.
  facilities["control.answer"] = [this](const Json& json, Reply reply) {
    FacilityArgs args("control.answer", json);
    auto id = args.string("id");
    if (!id) return reply(answer_error(id.error()));
    const Json* answer = args.value("answer");
    if (!answer) return reply(answer_error("invalid args `answer` for command `control.answer`: missing required key"));
    // A late answer, after the request timed out, is no error of the page's.
    reply(answer_ok(page_.answer(*id, *answer)));
  };
}

ControlLink::~ControlLink() { server_.reset(); }

std::expected<void, std::string> ControlLink::start() {
  auto folder = control_folder();
  if (!folder) return std::unexpected(folder.error());
  // The socket's callback only forwards to ControlRequests, which reaches the page and the events
  // through the main-loop callbacks above.
  auto server = ControlServer::start(*folder, [this](const std::string& cmd, const Json& args, ControlReply reply) {
    requests_.handle(cmd, args, std::move(reply));
  });
  if (!server) return std::unexpected(server.error());
  // On any earlier failure server_ stays empty and the app runs on without the socket.
  server_ = std::move(*server);
  return {};
}

}  // namespace kestrum
