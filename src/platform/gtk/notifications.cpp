/*
 * Shows desktop notifications through a GApplication created on first use, and turns a click on
 * one into the "notification-activated" event after raising the main window. Each notification's
 * id is both its identifier with the desktop and the target of the activation action, so a click
 * reports that id and withdraw can remove it.
 */
#include "platform/gtk/notifications.hpp"

#include <cstdio>

#include "platform/gtk/shell.hpp"

namespace kestrum {

namespace {

constexpr const char* activated_event = "notification-activated";
constexpr const char* activate_action = "activate-notification";

}  // namespace

Notifications::~Notifications() {
  if (application_) g_object_unref(application_);
}

GApplication* Notifications::application() {
  // Both outcomes are cached: a created application is reused, and after a failure registration is
  // not tried again, so the message is printed once.
  if (application_ || unavailable_) return application_;
  const std::string& id = shell_.context().config.identifier;
  // Not unique: a second start (an update's relaunch among them) must not
  // hand itself over to the first and exit.
  GApplication* application = g_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
  // The action takes the notification id as its string parameter.
  g_autoptr(GSimpleAction) action = g_simple_action_new(activate_action, G_VARIANT_TYPE_STRING);
  g_signal_connect(action, "activate", G_CALLBACK(on_activate), this);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
  g_autoptr(GError) error = nullptr;
  // Registration can succeed without a D-Bus connection, which notifications need, so that case
  // also turns them off.
  if (!g_application_register(application, nullptr, &error) || !g_application_get_dbus_connection(application)) {
    std::fprintf(stderr, "desktop notifications are off: %s\n", error ? error->message : "no session bus");
    g_object_unref(application);
    unavailable_ = true;
    return nullptr;
  }
  application_ = application;
  return application_;
}

bool Notifications::show(const std::string& id, const std::string& title, const std::string& body) {
  GApplication* application = this->application();
  // Without a working application the command answers false, not an error.
  if (!application) return false;
  g_autoptr(GNotification) notification = g_notification_new(title.c_str());
  if (!body.empty()) g_notification_set_body(notification, body.c_str());
  std::string action = std::string("app.") + activate_action;
  g_notification_set_default_action_and_target_value(notification, action.c_str(), g_variant_new_string(id.c_str()));
  // Sending with an id already in use replaces that notification.
  g_application_send_notification(application, id.c_str(), notification);
  return true;
}

void Notifications::withdraw(const std::string& id) {
  // Before the first show there is no application and nothing to withdraw.
  if (application_) g_application_withdraw_notification(application_, id.c_str());
}

void Notifications::on_activate(GSimpleAction*, GVariant* parameter, gpointer self) {
  auto& notifications = *static_cast<Notifications*>(self);
  if (GtkWindow* window = notifications.shell_.main_window()) gtk_window_present(window);
  notifications.shell_.events().emit(activated_event, Json{{"id", g_variant_get_string(parameter, nullptr)}});
}

void add_notification_commands(FacilityTable& table, Notifications& notifications) {
  table["notification.show"] = [&notifications](const Json& json, Reply reply) {
    FacilityArgs args("notification.show", json);
    auto id = args.string("id");
    auto title = args.string("title");
    auto body = args.string("body");
    // All three strings are required, though an empty body is sent without a body.
    if (auto error = first_error(id, title, body)) return reply(answer_error(*error));
    reply(answer_ok(notifications.show(*id, *title, *body)));
  };
  table["notification.withdraw"] = [&notifications](const Json& json, Reply reply) {
    auto id = FacilityArgs("notification.withdraw", json).string("id");
    if (!id) return reply(answer_error(id.error()));
    notifications.withdraw(*id);
    reply(answer_ok());
  };
}

}  // namespace kestrum
