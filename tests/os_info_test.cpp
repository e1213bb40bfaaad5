/*
 * Checks the JSON that os_info reports on a Linux host, and how bcp47_locale turns POSIX locale
 * names into language tags.
 */
#include "platform/gtk/os_info.hpp"

#include <gtest/gtest.h>

namespace kestrum {
namespace {

TEST(OsInfo, DescribesThisLinuxSystem) {
  Json info = os_info();
  EXPECT_EQ(info["platform"], "linux");
  EXPECT_EQ(info["family"], "unix");
  EXPECT_EQ(info["type"], "Linux");
  EXPECT_EQ(info["exeExtension"], "");
  // Version and arch depend on the host, so the test checks only that the version is non-empty and
  // that arch is one of two machine names.
  EXPECT_FALSE(info["version"].get<std::string>().empty());
  EXPECT_TRUE(info["arch"] == "x86_64" || info["arch"] == "aarch64") << info["arch"];
  EXPECT_TRUE(info["locale"].is_null() || info["locale"].is_string());
}

TEST(OsInfo, LocalesBecomeLanguageTags) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"en_US.UTF-8", "en-US"}, {"de_DE@euro", "de-DE"}, {"pt_BR", "pt-BR"}, {"fr", "fr"},
      {"sr_RS.UTF-8@latin", "sr-RS"}, {"C", std::nullopt}, {"C.UTF-8", std::nullopt}, {"POSIX", std::nullopt},
      {"", std::nullopt},
  };
  // Codeset and modifier suffixes are dropped and the underscore becomes a hyphen, e.g.
  // sr_RS.UTF-8@latin gives sr-RS. C, C.UTF-8, POSIX and the empty name give no tag.
  for (const auto& [posix, tag] : cases) EXPECT_EQ(bcp47_locale(posix), tag) << posix;
}

}  // namespace
}  // namespace kestrum
