#pragma once
#include <cstdint>
#include <span>

namespace vespra {

// Fills `out` from OpenSSL's cryptographically secure generator; false when it cannot.
[[nodiscard]] bool secure_random(std::span<std::uint8_t> out);

}  // namespace vespra
