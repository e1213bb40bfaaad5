#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

// A semantic version (semver.org 2.0): build metadata is read but never
// takes part in precedence.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers, empty for a release
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Negative, zero or positive as `a` has lower, equal or higher precedence than `b`.
int compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace kestrum
