/*
 * Strict JSON parsing and typed field lookup for the ordered Json type. parse_json_strict gives
 * the parser a callback that keeps one set of seen keys per open object, as a stack. A repeated
 * key throws a private exception type that becomes an error string, as do the library's own parse
 * errors. The field helpers return the value or an error naming the key.
 */
#include "base/json.hpp"

#include <set>
#include <vector>

namespace kestrum {

namespace {
struct DuplicateKey {
  std::string key;
};
}  // namespace

std::expected<Json, std::string> parse_json_strict(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  auto check_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        // Keys are checked only within their own object: {"a":{"a":1}} passes, while {"a":1,"a":2}
        // fails with duplicate key `a`.
        if (!open_objects.back().insert(parsed.get<std::string>()).second) throw DuplicateKey{parsed.get<std::string>()};
        break;
      default:
        break;
    }
    // Returning true keeps every parsed value.
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), check_keys);
  } catch (const DuplicateKey& duplicate) {
    return std::unexpected("duplicate key `" + duplicate.key + "`");
  } catch (const Json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::expected<std::string, std::string> string_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(std::string("missing field `") + key + "`");
  if (!it->is_string()) return std::unexpected(std::string("invalid type for `") + key + "`: expected a string");
  return it->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_string_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::unexpected(std::string("invalid type for `") + key + "`: expected a string or null");
  return std::optional<std::string>{it->get<std::string>()};
}

}  // namespace kestrum
