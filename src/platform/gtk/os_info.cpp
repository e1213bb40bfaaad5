/*
 * Answers os.info with facts about the running system, read from uname, the OS release info and
 * the messages locale, and finds the program's own executable so it can be started again.
 */
#include "platform/gtk/os_info.hpp"

#include <clocale>

#include <glib.h>
#include <sys/utsname.h>

namespace kestrum {

std::expected<std::string, std::string> own_executable() {
  g_autoptr(GError) error = nullptr;
  g_autofree char* target = g_file_read_link("/proc/self/exe", &error);
  if (!target) return std::unexpected(std::string(error->message));
  std::string path = target;
  constexpr std::string_view deleted = " (deleted)";
  // For example "/opt/app/kestrum (deleted)" becomes "/opt/app/kestrum".
  if (path.ends_with(deleted)) path.erase(path.size() - deleted.size());
  return path;
}

std::optional<std::string> bcp47_locale(std::string_view posix_locale) {
  // language[_territory][.codeset][@modifier]
  auto end = posix_locale.find_first_of(".@");
  // Keeps what comes before the codeset or modifier: "de_DE.UTF-8@euro" gives "de_DE", then
  // "de-DE"; with neither, npos keeps the whole string.
  std::string tag(posix_locale.substr(0, end));
  if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

Json os_info() {
  struct utsname system {};
  uname(&system);
  std::string arch = system.machine;
  // Architecture names are brought to one spelling, so amd64 and x86_64 both report x86_64.
  if (arch == "amd64") arch = "x86_64";
  if (arch == "arm64") arch = "aarch64";
  if (arch == "i386" || arch == "i586" || arch == "i686") arch = "x86";

  // VERSION_ID from the OS release info; when it is absent, the kernel release from uname is
  // reported.
  g_autofree char* version_id = g_get_os_info(G_OS_INFO_KEY_VERSION_ID);
  // A null locale argument only queries; a null answer becomes empty, which bcp47_locale maps to
  // no locale.
  const char* messages_locale = std::setlocale(LC_MESSAGES, nullptr);
  auto locale = bcp47_locale(messages_locale ? messages_locale : "");

  return Json{
      {"platform", "linux"},
      {"version", version_id ? version_id : system.release},
      {"arch", arch},
      {"family", "unix"},
      {"locale", locale ? Json(*locale) : Json(nullptr)},
      {"type", "Linux"},
      {"exeExtension", ""},
  };
}

void add_os_commands(FacilityTable& table) {
  table["os.info"] = [](const Json&, Reply reply) { reply(answer_ok(os_info())); };
}

}  // namespace kestrum
