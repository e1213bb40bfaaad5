#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/facilities.hpp"

namespace kestrum {

// platform, version, arch, family, locale, type, exeExtension
Json os_info();

// "en_US.UTF-8" → "en-US"; none for the C and POSIX locales.
std::optional<std::string> bcp47_locale(std::string_view posix_locale);

// The running program's file. After an update replaced it, /proc names the
// old, deleted file; the path is where the new one was installed.
std::expected<std::string, std::string> own_executable();

// os.info
void add_os_commands(FacilityTable& table);

}  // namespace kestrum
