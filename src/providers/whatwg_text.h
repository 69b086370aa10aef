#pragma once
#include <optional>
#include <string>
#include <string_view>

// Code-point helpers shared by the URL and host parsers.
namespace vespra::whatwg {

inline constexpr char32_t kEof = 0xFFFFFFFF;  // past the end of the input

constexpr bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_alpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_hex(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}
constexpr char32_t ascii_lower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

std::string to_utf8(std::u32string_view text);
// Strict decode: nullopt when `bytes` is not well-formed UTF-8.
std::optional<std::u32string> utf8_to_code_points(std::string_view bytes);
// Lossy decode: each maximal ill-formed subsequence becomes U+FFFD.
std::u32string utf8_to_code_points_lossy(std::string_view bytes);

// "%XX" sequences become their byte; a "%" without two hex digits after it stays as it is.
std::string percent_decode(std::string_view bytes);
// Appends the UTF-8 bytes of `c`, each as "%XX" with upper-case digits.
void append_percent_encoded(std::string& out, char32_t c);

}  // namespace vespra::whatwg
