#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrum {

// What an update replaces: the program itself, in place, or (for a copy the
// package manager installed) the Debian package, which the package manager
// installs.
enum class UpdateForm { program, package };

// `package` when dpkg owns the executable or this user cannot write its
// folder: replacing it would undo the package manager's record of it, or fail.
UpdateForm update_form_for(const std::filesystem::path& executable);

// Debian's name for a machine architecture ("x86_64" is "amd64").
std::string debian_architecture(std::string_view arch);

// The one command that installs the package, for the user to run.
std::string install_command(const std::filesystem::path& deb);

// Opens the package with the desktop's handler for Debian packages, its
// software installer; fails when the desktop has none.
std::expected<void, std::string> hand_to_software_installer(const std::filesystem::path& deb);

}  // namespace kestrum
