#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrum {

// Key order is part of the wire format, so every JSON value keeps insertion order.
using Json = nlohmann::ordered_json;

// Parses JSON text, rejecting any object that names the same key twice
// (a plain parse would silently keep the last one).
std::expected<Json, std::string> parse_json_strict(std::string_view text);

}  // namespace kestrum
