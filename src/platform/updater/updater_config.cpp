#include "platform/updater/updater_config.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace kestrum {

std::optional<std::string> base64_decode(std::string_view text) {
  // Decoded base64 is never longer than its text, so text.size() bytes always hold the result; out
  // is cut to the decoded length afterwards.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  // No characters are ignored, so whitespace or a newline inside the text makes decoding fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

std::expected<UpdaterConfig, std::string> load_updater_config(const UpdaterSettings& settings) {
  if (!settings.endpoint.starts_with("https://") && !settings.endpoint.starts_with("http://"))
    return std::unexpected("the update endpoint is not an http(s) URL: " + settings.endpoint);

  // The setting is base64 of a minisign public-key file: a comment line, then
  // base64 of "Ed", the 8-byte key id and the 32-byte key.
  auto file = base64_decode(settings.pubkey);
  if (!file) return std::unexpected(std::string("the updater public key is not base64"));
  auto newline = file->find('\n');
  if (newline == std::string::npos || !file->starts_with("untrusted comment:"))
    return std::unexpected(std::string("the updater public key is not a minisign public-key file"));
  std::string key_line = file->substr(newline + 1);
  while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r')) key_line.pop_back();
  auto key = base64_decode(key_line);
  // 42 is the 2 bytes of "Ed" plus the 8-byte id plus the 32-byte key.
  if (!key || key->size() != 42 || !key->starts_with("Ed"))
    return std::unexpected(std::string("the updater public key is not an Ed25519 minisign key"));

  UpdaterConfig config{.endpoint = settings.endpoint, .key_id = {}, .public_key = {}};
  // Bytes 2 to 9 are the key id, bytes 10 to 41 the key.
  std::copy_n(key->begin() + 2, 8, config.key_id.begin());
  std::copy_n(key->begin() + 10, 32, config.public_key.begin());
  return config;
}

}  // namespace kestrum
