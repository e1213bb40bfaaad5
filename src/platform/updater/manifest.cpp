/*
 * Turns the update manifest's JSON text into a Release for one platform, or into the first problem
 * found as a message. read_manifest checks the top-level version with the semantic-version parser
 * and reads the optional notes and date through optional_text. It then picks the platform's entry
 * from `platforms` and reads its program artifact and an optional `deb` artifact with artifact,
 * which uses text for each required string. Every helper answers an expected, so each failure
 * stops the reading at once.
 */
#include "platform/updater/manifest.hpp"

#include <vector>

#include "base/json.hpp"
#include "platform/updater/semver.hpp"
#include "platform/updater/updater_config.hpp"

namespace kestrum {

namespace {

// Absent and null both mean none; anything but text is a broken manifest.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected(std::string("the manifest's `") + key + "` is not text");
  return it->get<std::string>();
}

// A missing key and a key whose value is not text fail with the same message, and `where` places
// it: key "url" with where "for linux-x86_64" gives "the manifest has no `url` for linux-x86_64".
std::expected<std::string, std::string> text(const Json& object, const char* key, std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return std::unexpected("the manifest has no `" + std::string(key) + "` " + std::string(where));
  return it->get<std::string>();
}

// Both strings are read before either is checked, so when both are missing the url error is the
// one reported. The signature arrives as base64 and is returned decoded, as the full text of the
// signature file.
std::expected<Artifact, std::string> artifact(const Json& entry, const std::string& where) {
  auto url = text(entry, "url", where);
  auto signature = text(entry, "signature", where);
  if (!url) return std::unexpected(url.error());
  if (!signature) return std::unexpected(signature.error());
  auto signature_file = base64_decode(*signature);
  if (!signature_file) return std::unexpected("the manifest's signature " + where + " is not base64");
  return Artifact{*url, *signature_file};
}

}  // namespace

std::expected<Release, std::string> read_manifest(std::string_view body, std::string_view platform) {
  // The false argument asks for no exception, so text that is not JSON comes back discarded and is
  // rejected on the next line.
  Json manifest = Json::parse(body, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object())
    return std::unexpected(std::string("the update manifest is not a JSON object"));
  auto version = text(manifest, "version", "at its top");
  if (!version) return std::unexpected(version.error());
  // The version is only validated here and kept as written; check() relies on this when it parses
  // it again without testing the result.
  if (!parse_semantic_version(*version))
    return std::unexpected("the manifest's version is not a semantic version: " + *version);
  auto notes = optional_text(manifest, "notes");
  auto pub_date = optional_text(manifest, "pub_date");
  if (!notes) return std::unexpected(notes.error());
  if (!pub_date) return std::unexpected(pub_date.error());

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return std::unexpected(std::string("the manifest has no `platforms`"));
  auto entry = platforms->find(platform);
  if (entry == platforms->end() || !entry->is_object())
    return std::unexpected("the manifest has no release for " + std::string(platform));
  std::string where = "for " + std::string(platform);
  auto program = artifact(*entry, where);
  if (!program) return std::unexpected(program.error());
  // deb starts empty and is filled only when the platform entry carries one.
  Release release{*version, *notes, *pub_date, std::move(*program), std::nullopt};

  auto deb = entry->find("deb");
  // A missing or null `deb` means a release without a package, not an error; any other non-object
  // value is an error.
  if (deb == entry->end() || deb->is_null()) return release;
  if (!deb->is_object()) return std::unexpected("the manifest's `deb` " + where + " is not an object");
  auto package = artifact(*deb, "in `deb` " + where);
  if (!package) return std::unexpected(package.error());
  release.deb = std::move(*package);
  return release;
}

}  // namespace kestrum
