/*
 * Delivers host events to the page by evaluating script in the attached web view, and keeps the
 * page's listener counts that gate delivery. The page changes the counts through event.listen and
 * event.unlisten and may send events of its own through event.emit, except reserved ones.
 */
#include "platform/gtk/events.hpp"

namespace kestrum {

void Events::emit(std::string_view event, const Json& payload) {
  // Before a view is attached or while no listener is counted, the event is dropped.
  if (!view_ || !has_listeners(event)) return;
  // JSON is valid JavaScript, so names and payloads go in as literals.
  std::string script = "window.__kestrumEvent && window.__kestrumEvent(" +
                       Json(std::string(event)).dump(-1, ' ', false, Json::error_handler_t::replace) + ", " +
                       payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  // The evaluation's result is not awaited; the guard in the script skips the call when the page
  // has no handler installed.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void Events::emit_each(std::string_view event, const std::vector<Json>& payloads) {
  if (!view_ || payloads.empty() || !has_listeners(event)) return;
  // The name is encoded once and reused for every call in the script.
  std::string name = Json(std::string(event)).dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string script = "if (window.__kestrumEvent) {";
  for (const auto& payload : payloads)
    script += "window.__kestrumEvent(" + name + ", " + payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
  script += "}";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

bool Events::has_listeners(std::string_view event) const {
  auto it = listeners_.find(event);
  return it != listeners_.end() && it->second > 0;
}

void Events::unlisten(const std::string& event) {
  auto it = listeners_.find(event);
  // Counts go per listen call, so two listens need two unlistens; an unknown event is a no-op, and
  // the entry goes when its count reaches zero.
  if (it != listeners_.end() && --it->second <= 0) listeners_.erase(it);
}

void add_event_commands(FacilityTable& table, Events& events) {
  table["event.listen"] = [&events](const Json& json, Reply reply) {
    auto event = FacilityArgs("event.listen", json).string("event");
    if (!event) return reply(answer_error(event.error()));
    events.listen(*event);
    reply(answer_ok());
  };
  table["event.unlisten"] = [&events](const Json& json, Reply reply) {
    auto event = FacilityArgs("event.unlisten", json).string("event");
    if (!event) return reply(answer_error(event.error()));
    events.unlisten(*event);
    reply(answer_ok());
  };
  table["event.emit"] = [&events](const Json& json, Reply reply) {
    FacilityArgs args("event.emit", json);
    auto event = args.string("event");
    if (!event) return reply(answer_error(event.error()));
    if (events.reserved(*event)) return reply(answer_error("the event `" + *event + "` comes only from the host"));
    const Json* payload = args.value("payload");
    // The caller is answered before the event is delivered; a missing payload is sent as null.
    reply(answer_ok());
    events.emit(*event, payload ? *payload : Json(nullptr));
  };
}

}  // namespace kestrum
