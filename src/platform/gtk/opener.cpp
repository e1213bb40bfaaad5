/*
 * Implements the opener commands: each takes a URL or a path from the interface, checks it, and
 * hands a URI to the desktop through open_with_desktop, answering with success or the error's
 * message. opener.open_url checks the URL against the opener permissions first. opener.open_path
 * and opener.reveal_item first pass existing_path, which requires an absolute path that exists.
 * reveal_item asks the file manager over the session bus and falls back to opening the containing
 * folder, so its reply can come later, from the bus call's callback.
 */
#include "platform/gtk/opener.hpp"

#include "platform/gtk/shell.hpp"

namespace kestrum {

// On failure gtk_show_uri_on_window fills error, and its message becomes the unexpected value;
// success is an empty expected.
std::expected<void, std::string> open_with_desktop(GtkWindow* parent, const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  if (!gtk_show_uri_on_window(parent, uri.c_str(), GDK_CURRENT_TIME, &error))
    return std::unexpected(std::string(error->message));
  return {};
}

namespace {

// Paths come from the interface as absolute paths of existing files.
std::expected<std::string, std::string> existing_path(std::string_view command, const Json& json) {
  // An argument error from FacilityArgs is passed on as it is.
  auto path = FacilityArgs(command, json).string("path");
  if (!path) return path;
  // A relative path would resolve against this process's working directory, so it is refused.
  if (!g_path_is_absolute(path->c_str())) return std::unexpected("Not an absolute path: " + *path);
  if (!g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) return std::unexpected("No such file or directory: " + *path);
  return path;
}

// Turns an open result into the reply: ok, or an error carrying the message.
Answer opened(std::expected<void, std::string> result) {
  return result ? answer_ok() : answer_error(result.error());
}

}  // namespace

void add_opener_commands(FacilityTable& table, Shell& shell) {
  table["opener.open_url"] = [&shell](const Json& json, Reply reply) {
    auto url = FacilityArgs("opener.open_url", json).string("url");
    if (!url) return reply(answer_error(url.error()));
    // The URL is checked before anything is launched, so a refused URL never reaches the desktop.
    if (!shell.context().permissions.opener_allows_url(*url))
      return reply(answer_error("Not allowed to open this URL: only http, https, mailto and tel URLs may be opened"));
    reply(opened(open_with_desktop(shell.main_window(), *url)));
  };
  table["opener.open_path"] = [&shell](const Json& json, Reply reply) {
    auto path = existing_path("opener.open_path", json);
    if (!path) return reply(answer_error(path.error()));
    g_autofree char* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
    reply(opened(open_with_desktop(shell.main_window(), uri)));
  };
  // The file manager's ShowItems selects a file in its folder, and ShowFolders
  // opens a folder; without a file manager service the folder is opened.
  // The path may come from a program's output: only a file or a folder is
  // shown, never a device, socket or pipe handed to whatever opens those.
  table["opener.reveal_item"] = [&shell](const Json& json, Reply reply) {
    auto path = existing_path("opener.reveal_item", json);
    if (!path) return reply(answer_error(path.error()));
    bool is_folder = g_file_test(path->c_str(), G_FILE_TEST_IS_DIR);
    if (!is_folder && !g_file_test(path->c_str(), G_FILE_TEST_IS_REGULAR))
      return reply(answer_error("Not a file or folder: " + *path));
    g_autofree char* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
    // A null connection means there is no session bus; the folder is then opened directly.
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // For a file the folder is its parent, so /home/a/notes.txt gives /home/a; a folder is its
    // own.
    g_autofree char* folder = is_folder ? g_strdup(path->c_str()) : g_path_get_dirname(path->c_str());
    g_autofree char* folder_uri = g_filename_to_uri(folder, nullptr, nullptr);
    if (!bus) return reply(opened(open_with_desktop(shell.main_window(), folder_uri)));

    // The file manager method takes a string array of URIs and a startup id; the empty string
    // passes none.
    const char* uris[] = {uri, nullptr};
    // Pending is allocated here and freed by the callback through unique_ptr, since this command
    // returns before the bus call finishes and the reply is moved into it.
    struct Pending {
      Shell* shell;
      std::string folder_uri;
      Reply reply;
    };
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        is_folder ? "ShowFolders" : "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          // Any failure, such as no service owning the file manager name, gives a null answer and
          // falls back to opening the folder.
          g_autoptr(GVariant) answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          if (answer) return pending->reply(answer_ok());
          pending->reply(opened(open_with_desktop(pending->shell->main_window(), pending->folder_uri)));
        },
        new Pending{&shell, folder_uri, std::move(reply)});
  };
}

}  // namespace kestrum
