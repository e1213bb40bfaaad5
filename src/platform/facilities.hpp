#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "commands/dispatcher.hpp"

namespace kestrum {

// A facility command runs on the main thread and answers through `reply`,
// at once or later. Whether the caller may run it at all is checked before.
using FacilityHandler = std::function<void(const Json& args, Reply reply)>;
using FacilityTable = std::map<std::string, FacilityHandler, std::less<>>;

inline Answer answer_ok(Json value = nullptr) { return Answer{true, std::move(value)}; }
inline Answer answer_error(std::string message) { return Answer{false, Json(std::move(message))}; }

// The first error among argument results, if any.
template <typename... Results>
std::optional<std::string> first_error(const Results&... results) {
  std::optional<std::string> error;
  ((error || results.has_value() || (error = results.error(), true)), ...);
  return error;
}

// Reads one command's arguments by key. Errors name the command and the key.
class FacilityArgs {
 public:
  FacilityArgs(std::string_view command, const Json& args) : command_(command), args_(args) {}

  std::expected<std::string, std::string> string(std::string_view key) const;
  // Absent and null both mean none.
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::int64_t, std::string> integer(std::string_view key, std::int64_t min, std::int64_t max) const;
  std::expected<std::vector<std::string>, std::string> strings(std::string_view key) const;
  std::expected<std::optional<std::map<std::string, std::string>>, std::string> optional_string_map(
      std::string_view key) const;
  const Json* value(std::string_view key) const;

 private:
  std::string invalid(std::string_view key, std::string_view expected) const;

  std::string_view command_;
  const Json& args_;
};

}  // namespace kestrum
