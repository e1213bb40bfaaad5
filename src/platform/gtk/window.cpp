/*
 * Creates the main window and registers the window commands. Commands that close or destroy the
 * window answer first and defer the action to an idle callback through after_reply, which keeps
 * the window referenced until it runs. The attention state lives in one Attention object owned by
 * the request_attention command; each call sets it, and a signal connected on the first call
 * reapplies it whenever the window's active state changes.
 */
#include "platform/gtk/window.hpp"

#include <memory>

#include "platform/gtk/shell.hpp"

namespace kestrum {

GtkWindow* create_window(const WindowConfig& config) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  // Only the minimum size is hinted; GDK_HINT_MIN_SIZE makes GTK read just those fields.
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  return window;
}

// There is nothing to change here, so it reports success.
bool apply_overlay_title_bar(GtkWindow*, const WindowConfig&) { return true; }

namespace {

// Runs after the current call has been answered.
void after_reply(GtkWindow* window, void (*action)(GtkWindow*)) {
  struct Deferred {
    GtkWindow* window;
    void (*action)(GtkWindow*);
  };
  // The reference keeps the window object alive until the idle callback has run, even if it is
  // destroyed before then.
  g_object_ref(window);
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* deferred = static_cast<Deferred*>(data);
        deferred->action(deferred->window);
        g_object_unref(deferred->window);
        delete deferred;
        return G_SOURCE_REMOVE;
      },
      new Deferred{window, action});
}

// Asked for while agents wait; shown only while the window is not the active
// one, and dropped the moment it becomes active.
struct Attention {
  // requested is the last value asked for; following records that the notify::is-active handler is
  // connected, so it is connected only once.
  bool requested = false;
  bool following = false;
};

void show_attention(GtkWindow* window, const Attention& attention) {
  // For example, a request while the window is active sets no hint; when it loses focus the signal
  // reruns this and the hint appears.
  gtk_window_set_urgency_hint(window, attention.requested && !gtk_window_is_active(window));
}

void on_active_changed(GtkWindow* window, GParamSpec*, gpointer attention) {
  show_attention(window, *static_cast<Attention*>(attention));
}

}  // namespace

void add_window_commands(FacilityTable& table, Shell& shell) {
  table["window.close"] = [&shell](const Json&, Reply reply) {
    reply(answer_ok());
    after_reply(shell.main_window(), gtk_window_close);
  };
  table["window.destroy"] = [&shell](const Json&, Reply reply) {
    reply(answer_ok());
    after_reply(shell.main_window(), [](GtkWindow* window) { gtk_widget_destroy(GTK_WIDGET(window)); });
  };
  table["window.start_dragging"] = [&shell](const Json&, Reply reply) {
    GtkWindow* window = shell.main_window();
    // The pointer's current position starts the move drag, as if the primary button were pressed
    // there.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
    gint x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    reply(answer_ok());
  };
  // The Attention object is owned by this command's closure, and the signal handler gets a raw
  // pointer into it.
  table["window.request_attention"] = [&shell, attention = std::make_shared<Attention>()](const Json& json,
                                                                                          Reply reply) {
    auto requested = FacilityArgs("window.request_attention", json).boolean("requested");
    if (!requested) return reply(answer_error(requested.error()));
    GtkWindow* window = shell.main_window();
    // With no window there is nothing to flag, and the call still succeeds.
    if (!window) return reply(answer_ok());
    attention->requested = *requested;
    if (!attention->following) {
      attention->following = true;
      g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), attention.get());
    }
    show_attention(window, *attention);
    reply(answer_ok());
  };
  table["window.is_active"] = [&shell](const Json&, Reply reply) {
    GtkWindow* window = shell.main_window();
    // With no window the answer is false.
    reply(answer_ok(window != nullptr && gtk_window_is_active(window) == TRUE));
  };
  // Window materials (vibrancy) are macOS only.
  table["window.set_effects"] = [](const Json&, Reply reply) { reply(answer_ok()); };
}

}  // namespace kestrum
