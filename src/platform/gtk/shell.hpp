#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/config.hpp"
#include "platform/facilities.hpp"
#include "platform/gtk/events.hpp"
#include "platform/pty/pty_service.hpp"

namespace kestrum {

class IpcBridge;

// The desktop shell: one GTK main loop, the main window with its web view, the
// IPC bridge, application events and the facility commands.
class Shell {
 public:
  // Handles a host command; false when no host command has that name.
  using InvokeHandler = std::function<bool(const std::string& command, const Json& args, Reply reply)>;
  using SetupHook = std::function<std::expected<void, std::string>(Shell&)>;

  Shell();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  FacilityTable& facilities() { return facilities_; }
  PtyService& pty() { return pty_; }
  Events& events() { return events_; }
  void set_invoke_handler(InvokeHandler handler) { invoke_handler_ = std::move(handler); }
  void set_setup(SetupHook hook) { setup_ = std::move(hook); }

  // Opens the configured window, runs the setup hook, loads the interface and
  // runs the event loop until the application exits; answers its exit status.
  std::expected<int, std::string> run(AppContext context);

  // Offers a call to the host command table; false when it has no such command.
  bool dispatch_host_command(const std::string& command, const Json& args, Reply reply) {
    return invoke_handler_ && invoke_handler_(command, args, std::move(reply));
  }

  const AppContext& context() const { return *context_; }
  // The window with this label, or null.
  GtkWindow* window(std::string_view label) const;
  GtkWindow* main_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  // Puts a menu bar above the web view, replacing the previous one, and
  // makes its keyboard shortcuts work in the window.
  void set_menu_bar(GtkWidget* menu_bar, GtkAccelGroup* accelerators);

  // Ends the event loop once the call in progress has been answered.
  void exit(int status);

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer self);
  static void on_active_changed(GtkWindow* window, GParamSpec*, gpointer self);

  FacilityTable facilities_;
  PtyService pty_;
  Events events_;
  InvokeHandler invoke_handler_;
  SetupHook setup_;
  std::optional<AppContext> context_;
  std::unique_ptr<IpcBridge> bridge_;
  GtkWindow* window_ = nullptr;
  GtkBox* layout_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkAccelGroup* menu_accelerators_ = nullptr;
  WebKitWebView* view_ = nullptr;
  int exit_status_ = 0;
  bool exiting_ = false;
};

}  // namespace kestrum
