#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vespra::providers {

// One custom endpoint as stored in its credential entry.
struct CustomEndpoint {
  std::string name;      // trimmed; may be empty
  std::string base_url;  // normalised by validate_base_url
  std::string api_key;   // trimmed; empty means no key
  bool operator==(const CustomEndpoint&) const = default;
};

// Compact JSON with the keys name, base_url, api_key in that order; api_key always a string.
std::string write_custom_endpoint_record(const CustomEndpoint& endpoint);

// Strict read: an object with string `name` and `base_url`, an optional string `api_key`
// (missing reads as empty), unknown keys skipped; a repeated key, a value of the wrong type, or
// anything but white space after the object makes it unreadable (nullopt).
std::optional<CustomEndpoint> parse_custom_endpoint_record(std::string_view text);

// "custom_endpoint:{id}" for an id of 1 to 64 ASCII letters, digits or "-"; otherwise
// "\"{id}\" is not a valid endpoint id".
std::expected<std::string, std::string> validate_endpoint_id(std::string_view id);

}  // namespace vespra::providers
