#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/facilities.hpp"

namespace kestrum {

// platform, version, arch, family, locale, type, exeExtension
Json os_info();

// "en_US.UTF-8" → "en-US"; none for the C and POSIX locales.
std::optional<std::string> bcp47_locale(std::string_view posix_locale);

// os.info
void add_os_commands(FacilityTable& table);

}  // namespace kestrum
