#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/facilities.hpp"

namespace kestrum {

// Application events between the host and the page. The page tells the host
// which events it listens to, so the host knows whether anyone is there to
// answer, for instance, a close request.
class Events {
 public:
  void attach(WebKitWebView* view) { view_ = view; }

  // Delivers the event to the page's listeners.
  void emit(std::string_view event, const Json& payload);
  // Each payload in turn, in one evaluation: to every listener as if emitted one by one.
  void emit_each(std::string_view event, const std::vector<Json>& payloads);
  bool has_listeners(std::string_view event) const;
  // A new document starts with no listeners.
  void reset() { listeners_.clear(); }

  void listen(const std::string& event) { ++listeners_[event]; }
  void unlisten(const std::string& event);

  // An event only the host sends: the page may listen to it but not emit
  // it, so a listener knows that what it hears came from the host.
  void reserve(std::string event) { host_only_.insert(std::move(event)); }
  bool reserved(std::string_view event) const { return host_only_.contains(event); }

 private:
  WebKitWebView* view_ = nullptr;
  std::map<std::string, int, std::less<>> listeners_;
  std::set<std::string, std::less<>> host_only_;
};

// event.listen, event.unlisten, event.emit
void add_event_commands(FacilityTable& table, Events& events);

}  // namespace kestrum
