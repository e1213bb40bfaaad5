#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kestrum {

// A file a release offers: where it is and its signature.
struct Artifact {
  std::string url;
  std::string signature;  // the text of the file's minisign signature file
};

// One platform's release, as the update manifest describes it.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  Artifact program;                // the program, gzip-compressed
  std::optional<Artifact> deb;     // the Debian package, for an app the package manager installed
};

// Reads the manifest's `version`, `notes`, `pub_date` and the entry of
// `platforms` named `platform` (e.g. "linux-x86_64"): its `url` and
// `signature` (base64 of the signature file) for the program, and `deb`,
// an object of the same two, for the package. Releases made before there
// was a package have no `deb`.
std::expected<Release, std::string> read_manifest(std::string_view body, std::string_view platform);

}  // namespace kestrum
