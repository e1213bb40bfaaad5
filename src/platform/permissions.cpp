/*
 * Decides which facility commands the interface may call and which URLs the opener may pass on. A
 * command is split at its first dot. If the part before the dot is not a known facility, the
 * answer is that no such facility exists. Otherwise the command is granted only for the table's
 * one window and only when its exact name is listed. A URL passes only when it holds no control
 * character or space and its lowercased scheme is in the table's set.
 */
#include "platform/permissions.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace kestrum {

namespace {

// Facility prefixes are matched exactly and case-sensitively: "pty.read" names one, but "Pty.read"
// and "ptyx.read" do not.
constexpr std::array<std::string_view, 13> facilities{
    "app",     "clipboard", "control", "dialog", "event",   "menu",   "notification",
    "opener",  "os",        "process", "pty",    "updater", "window",
};

// RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":".
std::string scheme_of(std::string_view url) {
  auto colon = url.find(':');
  // No colon, or a colon in first place as in ":x", leaves no scheme.
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    // Only the first character must be a letter, so "1http:" fails at its digit while "a+b.c-d:"
    // is a valid scheme.
    bool valid = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!valid) return {};
    scheme.push_back(static_cast<char>(std::tolower(c)));
  }
  return scheme;
}

}  // namespace

PermissionTable::PermissionTable(std::string window, std::set<std::string, std::less<>> granted,
                                 std::set<std::string, std::less<>> url_schemes)
    : window_(std::move(window)), granted_(std::move(granted)), url_schemes_(std::move(url_schemes)) {}

Permission PermissionTable::check(std::string_view window, std::string_view command) const {
  auto dot = command.find('.');
  if (dot == std::string_view::npos ||
      std::find(facilities.begin(), facilities.end(), command.substr(0, dot)) == facilities.end())
    return Permission::not_a_facility;
  // "pty.unknown" passes the facility check but is denied, and a listed command from any window
  // other than window_ is denied too.
  return window == window_ && granted_.contains(command) ? Permission::granted : Permission::denied;
}

bool PermissionTable::opener_allows_url(std::string_view url) const {
  // Control characters and spaces never belong in a URL handed to another program.
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) return false;
  return url_schemes_.contains(scheme_of(url));
}

PermissionTable default_permissions() {
  return PermissionTable(
      "main",
      {
          "app.version",
          "clipboard.read_text", "clipboard.write_text",
          "control.answer",
          "dialog.ask", "dialog.choose", "dialog.confirm", "dialog.message", "dialog.open_folder",
          "event.emit", "event.listen", "event.unlisten",
          "menu.set_app_menu",
          "notification.show", "notification.withdraw",
          "opener.open_path", "opener.open_url", "opener.reveal_item",
          "os.info",
          "process.exit", "process.restart",
          "pty.exitstatus", "pty.kill", "pty.read", "pty.resize", "pty.spawn", "pty.spawn_session", "pty.write",
          "updater.check", "updater.download", "updater.download_and_install", "updater.install",
          "window.close", "window.destroy", "window.is_active", "window.request_attention", "window.set_effects",
          "window.start_dragging",
      },
      {"http", "https", "mailto", "tel"});
}

}  // namespace kestrum
