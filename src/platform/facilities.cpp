/*
 * Reads typed values from a command's JSON arguments for facility handlers. Each reader finds its
 * key through value(), which gives null for a missing key or for arguments that are not an object.
 * It then checks the JSON type and returns either the value or a message built by invalid().
 * Readers hold no state beyond the borrowed command name and arguments, so they can be called in
 * any order.
 */
#include "platform/facilities.hpp"

namespace kestrum {

const Json* FacilityArgs::value(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

// Example: key "id" of "control.answer" gives "invalid args `id` for command `control.answer`:
// expected a string".
std::string FacilityArgs::invalid(std::string_view key, std::string_view expected) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: expected " +
         std::string(expected);
}

std::expected<std::string, std::string> FacilityArgs::string(std::string_view key) const {
  const Json* v = value(key);
  if (!v || !v->is_string()) return std::unexpected(invalid(key, "a string"));
  return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> FacilityArgs::optional_string(std::string_view key) const {
  const Json* v = value(key);
  // A present null counts as absent, but any other non-string value is an error.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(invalid(key, "a string or null"));
  return v->get<std::string>();
}

std::expected<bool, std::string> FacilityArgs::boolean(std::string_view key) const {
  const Json* v = value(key);
  if (!v || !v->is_boolean()) return std::unexpected(invalid(key, "true or false"));
  return v->get<bool>();
}

std::expected<std::int64_t, std::string> FacilityArgs::integer(std::string_view key, std::int64_t min,
                                                               std::int64_t max) const {
  const Json* v = value(key);
  std::string range = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
  // Floating-point numbers are refused even when whole, e.g. 3.0; the message always states the
  // full allowed range.
  if (!v || !(v->is_number_integer() || v->is_number_unsigned())) return std::unexpected(invalid(key, range));
  // Unsigned values are checked against max before the conversion below, since one above the int64
  // range would turn negative and could pass the min check.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(max))
    return std::unexpected(invalid(key, range));
  auto number = v->get<std::int64_t>();
  if (number < min || number > max) return std::unexpected(invalid(key, range));
  return number;
}

std::expected<std::vector<std::string>, std::string> FacilityArgs::strings(std::string_view key) const {
  const Json* v = value(key);
  if (!v || !v->is_array()) return std::unexpected(invalid(key, "an array of strings"));
  std::vector<std::string> out;
  for (const auto& item : *v) {
    // One non-string item fails the whole array; an empty array gives an empty vector.
    if (!item.is_string()) return std::unexpected(invalid(key, "an array of strings"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::expected<std::optional<std::map<std::string, std::string>>, std::string> FacilityArgs::optional_string_map(
    std::string_view key) const {
  const Json* v = value(key);
  if (!v || v->is_null()) return std::optional<std::map<std::string, std::string>>();
  if (!v->is_object()) return std::unexpected(invalid(key, "an object of strings or null"));
  std::map<std::string, std::string> out;
  for (const auto& [name, item] : v->items()) {
    // As with arrays, a single non-string member rejects the whole object, and null or absent
    // gives no map at all.
    if (!item.is_string()) return std::unexpected(invalid(key, "an object of strings or null"));
    out.emplace(name, item.get<std::string>());
  }
  return out;
}

}  // namespace kestrum
