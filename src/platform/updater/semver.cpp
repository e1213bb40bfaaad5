/*
 * Parses and orders semantic versions. parse_semantic_version peels off build metadata after '+',
 * then the pre-release after the first '-', and then requires exactly three numeric core parts;
 * number, split and identifier enforce the spelling. compare_precedence orders the core numbers
 * first and then the pre-release identifiers through compare_identifier.
 */
#include "platform/updater/semver.hpp"

#include <algorithm>
#include <charconv>

namespace kestrum {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numbers carry no leading zero, so "01" and "1" cannot be two spellings of one version.
std::optional<std::uint64_t> number(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars fails on a value above the uint64 range, such as "18446744073709551616", so
  // overflow is rejected instead of wrapping.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty parts are kept: "1..2" gives three parts with an empty middle one, and "" gives one empty
// part, which the callers then reject.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Numeric identifiers rank below alphanumeric ones and compare as numbers.
int compare_identifier(const std::string& a, const std::string& b) {
  bool a_numeric = all_digits(a), b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Since leading zeros are refused at parse time, a longer digit string is the larger number:
    // "9" ranks below "10". Strings of equal length compare as text.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
  return a.compare(b);
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    // Build identifiers are only checked for spelling and are then dropped.
    auto build = split(text.substr(plus + 1), '.');
    if (!std::all_of(build.begin(), build.end(), identifier)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::vector<std::string> prerelease;
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // A numeric pre-release identifier must also have no leading zero: "1.0.0-01" fails, while
      // "1.0.0-0a" passes as alphanumeric.
      if (!identifier(part) || (all_digits(part) && !number(part))) return std::nullopt;
      prerelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  return SemanticVersion{*major, *minor, *patch, std::move(prerelease)};
}

int compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // A pre-release ranks below the release it precedes.
  if (a.prerelease.empty() || b.prerelease.empty())
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
  // Identifiers decide in order; if all the shared ones are equal, the longer list ranks higher:
  // 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0.
  for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i)
    if (int order = compare_identifier(a.prerelease[i], b.prerelease[i])) return order < 0 ? -1 : 1;
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}  // namespace kestrum
