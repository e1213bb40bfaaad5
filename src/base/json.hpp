#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrum {

// Key order is part of the wire format, so every JSON value keeps insertion order.
using Json = nlohmann::ordered_json;

// Parses JSON text, rejecting any object that names the same key twice
// (a plain parse would silently keep the last one).
std::expected<Json, std::string> parse_json_strict(std::string_view text);

// A string field of an object; the error names the field and what was wrong.
std::expected<std::string, std::string> string_field(const Json& object, const char* key);

// An optional string field: absent and null both mean none.
std::expected<std::optional<std::string>, std::string> optional_string_field(const Json& object, const char* key);

}  // namespace kestrum
