#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "lib/config.hpp"

namespace kestrum {

// The updater's settings, checked: where to ask for releases and the minisign
// key their signatures must verify against.
struct UpdaterConfig {
  std::string endpoint;
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 32> public_key;  // Ed25519
};

std::expected<UpdaterConfig, std::string> load_updater_config(const UpdaterSettings& settings);

}  // namespace kestrum
