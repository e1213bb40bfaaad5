#pragma once

#include <string>

#include <gio/gio.h>

#include "platform/facilities.hpp"

namespace kestrum {

class Shell;

// Desktop notifications through GLib's GNotification on the app's
// GApplication. Activating one raises the window and tells the page which
// notification it was. Without a session bus nothing is shown and one line
// says so.
class Notifications {
 public:
  explicit Notifications(Shell& shell) : shell_(shell) {}
  ~Notifications();
  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;

  // Replaces an earlier notification of the same id; false when there is no
  // session bus to send it on.
  bool show(const std::string& id, const std::string& title, const std::string& body);
  void withdraw(const std::string& id);

 private:
  // Registered on first use, so a start that notifies nothing never waits on the bus.
  GApplication* application();
  static void on_activate(GSimpleAction*, GVariant* parameter, gpointer self);

  Shell& shell_;
  GApplication* application_ = nullptr;
  bool unavailable_ = false;
};

// notification.show {id, title, body}, notification.withdraw {id}; the event
// "notification-activated" {id} when the user activates one.
void add_notification_commands(FacilityTable& table, Notifications& notifications);

}  // namespace kestrum
