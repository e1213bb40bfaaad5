/*
 * Checks the default permission table in three ways: which facility commands the main window may
 * run, that every other window label is denied, and which URL schemes the opener accepts. check
 * takes a window label and a command name. opener_allows_url judges a URL string alone.
 */
#include "platform/permissions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrum {
namespace {

TEST(PermissionTable, GrantsOnlyTheListedFacilityCommandsToTheMainWindow) {
  const auto table = default_permissions();
  // A listed facility command is granted or denied per action, e.g. clipboard.read_text granted
  // but clipboard.read_image denied. A bare name, an unknown prefix, a capitalised prefix or an
  // empty prefix is not_a_facility rather than denied.
  const std::vector<std::pair<std::string, Permission>> cases{
      {"clipboard.read_text", Permission::granted},
      {"clipboard.write_text", Permission::granted},
      {"clipboard.read_image", Permission::denied},
      {"clipboard.write_html", Permission::denied},
      {"opener.open_url", Permission::granted},
      {"pty.spawn", Permission::granted},
      {"updater.check", Permission::granted},
      {"window.start_dragging", Permission::granted},
      {"window.set_fullscreen", Permission::denied},
      {"os.info", Permission::granted},
      {"process.exit", Permission::granted},
      {"greet", Permission::not_a_facility},
      {"list_terminal_sessions", Permission::not_a_facility},
      {"shell.execute", Permission::not_a_facility},
      {"Clipboard.read_text", Permission::not_a_facility},
      {".read_text", Permission::not_a_facility},
  };
  for (const auto& [command, expected] : cases) EXPECT_EQ(table.check("main", command), expected) << command;
}

TEST(PermissionTable, OtherWindowsGetNothing) {
  const auto table = default_permissions();
  // Any label other than main gets denied, including the empty label, even for a command the main
  // window's cases never list.
  EXPECT_EQ(table.check("settings", "clipboard.read_text"), Permission::denied);
  EXPECT_EQ(table.check("", "app.version"), Permission::denied);
}

TEST(PermissionTable, OpenerUrlsAreHttpHttpsMailtoAndTelOnly) {
  const auto table = default_permissions();
  // The scheme compares case-insensitively but must begin the string. A leading space or colon, a
  // leading digit or a missing scheme is refused. A space or newline anywhere later is refused
  // too, as are file, javascript, data, kestrum and ftp.
  const std::vector<std::pair<std::string, bool>> cases{
      {"https://example.com/docs?q=1", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:support@example.com", true},
      {"tel:+15555550100", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"data:text/html,<script>1</script>", false},
      {"kestrum://localhost/index.html", false},
      {"ftp://example.com", false},
      {"example.com", false},
      {"", false},
      {":https://x", false},
      {" https://example.com", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n", false},
      {"1http://example.com", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(table.opener_allows_url(url), allowed) << url;
}

}  // namespace
}  // namespace kestrum
