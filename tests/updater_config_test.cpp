#include "platform/updater/updater_config.hpp"

#include <gtest/gtest.h>

namespace kestrum {
namespace {

TEST(UpdaterConfig, TheBuiltInSettingsLoad) {
  auto config = load_updater_config(default_config().updater);
  ASSERT_TRUE(config) << config.error();
  EXPECT_NE(config->endpoint.find("{{current_version}}"), std::string::npos);
}

TEST(UpdaterConfig, ReadsTheKeyIdAndKeyFromAMinisignPublicKey) {
  // base64 of "untrusted comment: minisign public key 31A15DE6F63EA091\n<key line>\n"
  UpdaterSettings settings{.endpoint = "http://127.0.0.1:9/check/{{target}}/{{arch}}/{{current_version}}",
                           .pubkey = default_config().updater.pubkey};
  auto config = load_updater_config(settings);
  ASSERT_TRUE(config) << config.error();
  // minisign prints the key id as little-endian hex.
  EXPECT_EQ(config->key_id[7], 0x31);
  EXPECT_EQ(config->key_id[0], 0x91);
}

TEST(UpdaterConfig, RejectsBrokenSettings) {
  const auto good = default_config().updater;
  const std::vector<UpdaterSettings> broken{
      {.endpoint = "ftp://example.com/check", .pubkey = good.pubkey},
      {.endpoint = "", .pubkey = good.pubkey},
      {.endpoint = good.endpoint, .pubkey = ""},
      {.endpoint = good.endpoint, .pubkey = "not base64 !!"},
      // base64 of "untrusted comment: x\nAAAA\n": a key line of the wrong length
      {.endpoint = good.endpoint, .pubkey = "dW50cnVzdGVkIGNvbW1lbnQ6IHgKQUFBQQo="},
      // base64 of "just one line"
      {.endpoint = good.endpoint, .pubkey = "anVzdCBvbmUgbGluZQ=="},
  };
  for (const auto& settings : broken)
    EXPECT_FALSE(load_updater_config(settings)) << settings.endpoint << " " << settings.pubkey;
}

}  // namespace
}  // namespace kestrum
