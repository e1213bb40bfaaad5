// Reference for the start-up and memory benchmarks: the engine's own floor.
// One GTK 3 window with one web view and one line of HTML whose script posts
// one message to a script-message handler. When the message arrives it
// prints "message <ns since the epoch>" and stays open, so its memory can be
// measured at rest.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr const char* page =
    "<script>window.webkit.messageHandlers.bench.postMessage('up')</script>";

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::printf("message %lld\n", static_cast<long long>(g_get_real_time()) * 1000);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_default_size(window, 1440, 900);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);

  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(GTK_WIDGET(window));
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  gtk_main();
  return 0;
}
