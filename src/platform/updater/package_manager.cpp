/*
 * Decides how this copy of the program is updated and, for a copy the package manager owns, hands
 * a downloaded Debian package to the desktop. update_form_for asks dpkg-query whether it owns the
 * executable and checks write access to the executable's folder. The other functions build the
 * names and the command a package update needs and launch the desktop's installer through GIO.
 */
#include "platform/updater/package_manager.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <sstream>

#include "base/process.hpp"
#include "terminal/ssh.hpp"

namespace kestrum {

namespace {

// dpkg-query -S answers "package[, package…]: path" per owned path it matched.
bool dpkg_owns(const std::filesystem::path& path) {
  // A query that cannot run or exits with failure counts as not owned.
  auto found = run_program({"dpkg-query", "-S", path.string()});
  if (!found || !found->success()) return false;
  std::istringstream lines(found->out);
  std::string line;
  // -S matches patterns, so lines for other paths that merely contain this one are skipped by
  // requiring the exact ": path" ending, as in "kestrum: /usr/bin/kestrum".
  while (std::getline(lines, line))
    if (line.ends_with(": " + path.string())) return true;
  return false;
}

}  // namespace

UpdateForm update_form_for(const std::filesystem::path& executable) {
  if (dpkg_owns(executable)) return UpdateForm::package;
  // A folder this user cannot write also chooses package, since install stages the new program
  // beside the executable.
  if (::access(executable.parent_path().c_str(), W_OK) != 0) return UpdateForm::package;
  return UpdateForm::program;
}

std::string debian_architecture(std::string_view arch) {
  if (arch == "x86_64") return "amd64";
  if (arch == "aarch64") return "arm64";
  // Any other architecture name passes through unchanged.
  return std::string(arch);
}

std::string install_command(const std::filesystem::path& deb) { return "sudo apt install " + shell_quote(deb.string()); }

std::expected<void, std::string> hand_to_software_installer(const std::filesystem::path& deb) {
  g_autoptr(GAppInfo) installer = g_app_info_get_default_for_type("application/vnd.debian.binary-package", FALSE);
  if (!installer)
    return std::unexpected("no software installer on this desktop opens Debian packages: install it with " +
                           install_command(deb));
  g_autoptr(GFile) file = g_file_new_for_path(deb.c_str());
  // A one-element list built on the stack is enough for a single file; the GFile itself is
  // released by g_autoptr when the scope ends.
  GList files{file, nullptr, nullptr};
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch(installer, &files, nullptr, &error))
    return std::unexpected(std::string("cannot start ") + g_app_info_get_display_name(installer) + ": " +
                           error->message + "; install it with " + install_command(deb));
  return {};
}

}  // namespace kestrum
