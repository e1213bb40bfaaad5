#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kestrum {

// One platform's release, as the update manifest describes it.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // the text of the package's minisign signature file
};

// Reads the manifest's `version`, `notes`, `pub_date` and the entry of
// `platforms` named `platform` (e.g. "linux-x86_64"), whose `signature` is
// base64 of the signature file.
std::expected<Release, std::string> read_manifest(std::string_view body, std::string_view platform);

}  // namespace kestrum
