#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/config.hpp"

namespace kestrum {

// The updater's settings, checked: where to ask for releases and the minisign
// key their signatures must verify against.
struct UpdaterConfig {
  std::string endpoint;
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 32> public_key;  // Ed25519
};

std::expected<UpdaterConfig, std::string> load_updater_config(const UpdaterSettings& settings);

// Standard base64 (keys, signatures); none when the text is not base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace kestrum
