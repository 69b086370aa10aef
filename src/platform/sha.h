/*
 * Computes SHA-256 and SHA-384 digests as fixed-size raw byte arrays, over binary spans or the
 * bytes of a text view.
 */
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vespra {

using Sha256 = std::array<std::uint8_t, 32>;
using Sha384 = std::array<std::uint8_t, 48>;

Sha256 sha256(std::span<const std::uint8_t> bytes);
Sha256 sha256(std::string_view text);
Sha384 sha384(std::span<const std::uint8_t> bytes);
Sha384 sha384(std::string_view text);

}  // namespace vespra
