#include "platform/gtk/shell.hpp"

#include "platform/gtk/app_menu.hpp"
#include "platform/gtk/ipc_bridge.hpp"
#include "platform/gtk/web_view.hpp"
#include "platform/gtk/window.hpp"

namespace kestrum {

namespace {

constexpr const char* close_requested_event = "window-close-requested";
constexpr const char* active_changed_event = "window-active-changed";

}  // namespace

Shell::Shell() {
  // The shell's own commands: application info, events, the window, the menu.
  facilities_["app.version"] = [this](const Json&, Reply reply) { reply(answer_ok(context().config.version)); };
  add_event_commands(facilities_, events_);
  add_window_commands(facilities_, *this);
  add_menu_commands(facilities_, *this);
}

Shell::~Shell() {
  if (menu_accelerators_) g_object_unref(menu_accelerators_);
}

GtkWindow* Shell::window(std::string_view label) const {
  return window_ && context_ && label == context_->config.main_window.label ? window_ : nullptr;
}

std::expected<int, std::string> Shell::run(AppContext context) {
  context_.emplace(std::move(context));
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  g_set_prgname(context_->config.package_name.c_str());
  g_set_application_name(context_->config.product_name.c_str());

  const WindowConfig& config = context_->config.main_window;
  window_ = create_window(config);
  layout_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(layout_));

  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  bridge_ = std::make_unique<IpcBridge>(*this, content);
  view_ = create_web_view(*this, content);
  events_.attach(view_);
  gtk_box_pack_end(layout_, GTK_WIDGET(view_), TRUE, TRUE, 0);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(on_title_changed), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  // The page (or a WebDriver session ending) closes its browsing context.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);

  if (setup_) {
    if (auto ready = setup_(*this); !ready) {
      gtk_widget_destroy(GTK_WIDGET(window_));
      return std::unexpected(ready.error());
    }
  }

  gtk_widget_show_all(GTK_WIDGET(window_));
  std::string document = context_->config.origin() + config.document;
  webkit_web_view_load_uri(view_, document.c_str());

  if (!exiting_) gtk_main();

  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  bridge_.reset();
  return exit_status_;
}

void Shell::set_menu_bar(GtkWidget* menu_bar, GtkAccelGroup* accelerators) {
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  if (menu_accelerators_) {
    gtk_window_remove_accel_group(window_, menu_accelerators_);
    g_object_unref(menu_accelerators_);
  }
  menu_bar_ = menu_bar;
  menu_accelerators_ = GTK_ACCEL_GROUP(g_object_ref(accelerators));
  gtk_window_add_accel_group(window_, accelerators);
  gtk_box_pack_start(layout_, menu_bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menu_bar_);
}

void Shell::exit(int status) {
  if (exiting_) return;
  exiting_ = true;
  exit_status_ = status;
  // An idle callback runs after the answer to the current call has gone out.
  g_idle_add(
      [](gpointer) -> gboolean {
        if (gtk_main_level() > 0) gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

gboolean Shell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // With a listener, the page decides: it cancels, or destroys the window.
  if (!shell.events_.has_listeners(close_requested_event)) return FALSE;
  shell.events_.emit(close_requested_event, nullptr);
  return TRUE;
}

void Shell::on_destroy(GtkWidget*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  shell.window_ = nullptr;
  shell.view_ = nullptr;
  shell.events_.attach(nullptr);
  shell.exit(0);
}

// The window's title is the document's, so the page can say in it how many agents wait.
void Shell::on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const char* title = webkit_web_view_get_title(view);
  if (!shell.window_ || !title || !*title) return;
  gtk_window_set_title(shell.window_, title);
}

// The page's own focus state does not follow the window's on every desktop.
void Shell::on_active_changed(GtkWindow* window, GParamSpec*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  shell.events_.emit(active_changed_event, Json{{"active", gtk_window_is_active(window) == TRUE}});
}

void Shell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& shell = *static_cast<Shell*>(data);
  // A new document: the previous one's listeners and terminals are gone with it.
  shell.events_.reset();
  shell.pty_.kill_all();
}

}  // namespace kestrum
