/*
 * Turns a JSON description of the application menu into a GTK menu bar and reports item
 * activations to the page. The menu.set_app_menu command hands the items to Builder, which walks
 * them recursively, appending separators, submenus and items to one fresh bar with one shared
 * accelerator group. Accelerator strings pass through gtk_accelerator first. Only a fully built
 * bar reaches the shell, so an error leaves the current menu in place.
 */
#include "platform/gtk/app_menu.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>

#include "platform/gtk/shell.hpp"

namespace kestrum {

// Splits on '+' into modifiers and a final key, matching modifier names without regard to case:
// "CmdOrCtrl+Shift+Q" gives <Control>, <Shift> and key "q", so the result is "<Control><Shift>q".
std::expected<std::string, std::string> gtk_accelerator(std::string_view accelerator) {
  std::string modifiers, key;
  std::size_t start = 0;
  while (start <= accelerator.size()) {
    auto end = accelerator.find('+', start);
    // A '+' at the very start of a part is the key itself: in "Ctrl++" the second part begins at
    // the second '+', so the search resumes after it and the part is "+".
    if (end == start) end = accelerator.find('+', start + 1);  // the key "+" itself
    if (end == std::string_view::npos) end = accelerator.size();
    std::string part(accelerator.substr(start, end - start));
    std::string lower = part;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    start = end + 1;
    // The last part is the key. A single character is lowercased, so "Q" and "q" give the same
    // string, while longer names keep their case. A trailing "+" or empty input leaves an empty
    // key, which the check below rejects.
    if (end == accelerator.size()) {
      key = part.size() == 1 ? lower : part;
      break;
    }
    if (lower == "cmdorctrl" || lower == "commandorcontrol" || lower == "ctrl" || lower == "control")
      modifiers += "<Control>";
    else if (lower == "shift")
      modifiers += "<Shift>";
    else if (lower == "alt" || lower == "option")
      modifiers += "<Alt>";
    else if (lower == "super" || lower == "cmd" || lower == "command" || lower == "meta")
      modifiers += "<Super>";
    else
      return std::unexpected("unknown modifier in accelerator " + std::string(accelerator));
  }
  std::string result = modifiers + key;
  guint keyval = 0;
  GdkModifierType mods{};
  // The result is parsed only to check it; a keyval of 0 means it named no key.
  gtk_accelerator_parse(result.c_str(), &keyval, &mods);
  if (keyval == 0) return std::unexpected("invalid accelerator " + std::string(accelerator));
  return result;
}

namespace {

struct Builder {
  Shell& shell;
  GtkAccelGroup* accelerators;

  // Appends the entries to the menu shell; the first problem ends the build.
  std::expected<void, std::string> add(GtkMenuShell* menu, const Json& entries) {
    if (!entries.is_array()) return std::unexpected(std::string("menu items must be an array"));
    for (const auto& entry : entries) {
      // An entry that is not an object gets an empty kind and then fails the text check.
      auto kind = entry.is_object() ? entry.value("kind", "") : "";
      if (kind == "separator") {
        gtk_menu_shell_append(menu, gtk_separator_menu_item_new());
        continue;
      }
      if (!entry.contains("text") || !entry["text"].is_string())
        return std::unexpected(std::string("a menu item or submenu needs a text"));
      GtkWidget* item = gtk_menu_item_new_with_label(entry["text"].get<std::string>().c_str());
      // The item is appended before its kind is checked, so on an unknown kind it is already in
      // the menu; the caller then discards the whole bar.
      gtk_menu_shell_append(menu, item);
      if (kind == "submenu") {
        GtkWidget* submenu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        // A missing items list builds an empty submenu; the first error inside it ends the whole
        // build.
        if (auto added = add(GTK_MENU_SHELL(submenu), entry.value("items", Json::array())); !added) return added;
      } else if (kind == "item") {
        if (!entry.contains("id") || !entry["id"].is_string())
          return std::unexpected(std::string("a menu item needs an id"));
        // An accelerator that is not a string is ignored; a string that is invalid fails the
        // build.
        if (auto accel = entry.find("accelerator"); accel != entry.end() && accel->is_string()) {
          auto parsed = gtk_accelerator(accel->get<std::string>());
          if (!parsed) return std::unexpected(parsed.error());
          guint key = 0;
          GdkModifierType mods{};
          gtk_accelerator_parse(parsed->c_str(), &key, &mods);
          gtk_widget_add_accelerator(item, "activate", accelerators, key, mods, GTK_ACCEL_VISIBLE);
        }
        // The id is stored on the widget and freed with it; the handler reads it back, so one
        // callback with the shell as its data serves every item.
        g_object_set_data_full(G_OBJECT(item), "kestrum-id", g_strdup(entry["id"].get<std::string>().c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                           auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(self), "kestrum-id"));
                           static_cast<Shell*>(data)->events().emit("menu-item-activated", Json{{"id", id}});
                         }),
                         &shell);
      } else {
        return std::unexpected("unknown menu entry kind " + kind);
      }
    }
    return {};
  }
};

}  // namespace

void add_menu_commands(FacilityTable& table, Shell& shell) {
  table["menu.set_app_menu"] = [&shell](const Json& json, Reply reply) {
    const Json* items = FacilityArgs("menu.set_app_menu", json).value("items");
    if (!items) return reply(answer_error("invalid args `items` for command `menu.set_app_menu`: expected an array"));
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    GtkWidget* bar = gtk_menu_bar_new();
    // Sinking the floating reference makes this function own the bar, so when the build fails the
    // unref below destroys it and its partly built contents.
    g_object_ref_sink(bar);
    auto built = Builder{shell, accelerators}.add(GTK_MENU_SHELL(bar), *items);
    if (built) shell.set_menu_bar(bar, accelerators);
    g_object_unref(bar);
    g_object_unref(accelerators);
    reply(built ? answer_ok() : answer_error("Failed to build the menu: " + built.error()));
  };
}

}  // namespace kestrum
