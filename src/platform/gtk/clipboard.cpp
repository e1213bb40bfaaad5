/*
 * Registers plain-text commands on the system clipboard; reading answers asynchronously, writing
 * answers at once.
 */
#include "platform/gtk/clipboard.hpp"

#include <gtk/gtk.h>

namespace kestrum {

void add_clipboard_commands(FacilityTable& table) {
  table["clipboard.read_text"] = [](const Json&, Reply reply) {
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          // This takes back ownership of the heap Reply and frees it after answering; a clipboard
          // without text answers null.
          std::unique_ptr<Reply> done(static_cast<Reply*>(data));
          (*done)(answer_ok(text ? Json(text) : Json(nullptr)));
        },
        new Reply(std::move(reply)));
  };
  table["clipboard.write_text"] = [](const Json& json, Reply reply) {
    auto text = FacilityArgs("clipboard.write_text", json).string("text");
    if (!text) return reply(answer_error(text.error()));
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->data(), static_cast<gint>(text->size()));
    reply(answer_ok());
  };
}

}  // namespace kestrum
