#pragma once

#include <set>
#include <string>
#include <string_view>

namespace kestrum {

enum class Permission {
  granted,
  denied,        // a facility command the interface may not call
  not_a_facility // no facility of that name: the caller gets "command not found"
};

// What the interface may call besides the host commands: one capability,
// for the window "main" and the app's own content only.
class PermissionTable {
 public:
  PermissionTable(std::string window, std::set<std::string, std::less<>> granted,
                  std::set<std::string, std::less<>> url_schemes);

  // Facility commands are named "<facility>.<operation>".
  Permission check(std::string_view window, std::string_view command) const;

  // Whether the opener may hand this URL to the desktop.
  bool opener_allows_url(std::string_view url) const;

 private:
  std::string window_;
  std::set<std::string, std::less<>> granted_;
  std::set<std::string, std::less<>> url_schemes_;
};

PermissionTable default_permissions();

}  // namespace kestrum
