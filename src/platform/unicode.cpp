/*
 * Decodes UTF-8 one code point at a time, from the front or the back of a view, and builds
 * validation and white-space trimming on that. Validation walks forward until a sequence fails to
 * decode. Trimming peels white space off the front, then off the back, and returns a view into the
 * caller's buffer, so nothing is copied.
 */
#include "platform/unicode.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vespra::unicode {

namespace {

struct Decoded {
  char32_t c;
  std::size_t size;
};

// Decodes one well-formed UTF-8 sequence at the start of `s`; nullopt when it is not one.
std::optional<Decoded> decode_front(std::string_view s) {
  if (s.empty()) return std::nullopt;
  auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t lead = b(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t n;
  // min is the smallest code point that needs n bytes, so a smaller result is an overlong form: C0
  // AF gives 0x2F, below 0x80, and is refused.
  char32_t c, min;
  if ((lead & 0xE0) == 0xC0) {
    n = 2, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, c = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < n) return std::nullopt;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b(i) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return Decoded{c, n};
}

// Decodes the last code point of `s`, if `s` ends with a well-formed sequence.
std::optional<Decoded> decode_back(std::string_view s) {
  for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
    auto d = decode_front(s.substr(s.size() - n));
    // The size must match: for a space followed by a stray 0x80, n = 2 decodes only the space, and
    // accepting it would make trim() drop the 0x80 byte.
    if (d && d->size == n) return d;
    if ((static_cast<std::uint8_t>(s[s.size() - n]) & 0xC0) != 0x80) break;  // a lead byte that did not fit
  }
  return std::nullopt;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    auto d = decode_front(text);
    if (!d) return false;
    text.remove_prefix(d->size);
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (auto d = decode_front(text)) {
    if (!is_white_space(d->c)) break;
    text.remove_prefix(d->size);
  }
  while (auto d = decode_back(text)) {
    if (!is_white_space(d->c)) break;
    text.remove_suffix(d->size);
  }
  return text;
}

}  // namespace vespra::unicode
