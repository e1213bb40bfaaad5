#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/updater/updater_config.hpp"

namespace kestrum {

// Checks a file against a minisign signature file (its full text) made with
// the configured key, in either the prehashed ("ED", BLAKE2b-512) or the
// legacy ("Ed") form, including the global signature over the trusted
// comment. Answers the trusted comment.
std::expected<std::string, std::string> verify_minisign(const UpdaterConfig& key, std::string_view signature_file,
                                                        const std::filesystem::path& file);

}  // namespace kestrum
