#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// base64url without padding (RFC 4648 §5), as OAuth and JSON Web Tokens write it.
namespace vespra::base64url {

std::string encode(std::span<const std::uint8_t> bytes);

// Strict: only A-Z, a-z, 0-9, "-" and "_"; no padding; a length of 1 mod 4 and non-zero bits
// after the last whole byte are errors (nullopt).
std::optional<std::string> decode(std::string_view text);

}  // namespace vespra::base64url
