#pragma once
#include <string_view>

namespace vespra::unicode {

// True for the code points with the Unicode White_Space property (tab to carriage return, space,
// NEL, NBSP, U+1680, U+2000 to U+200A, the line and paragraph separators, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// `text` without leading and trailing Unicode white space. Bytes that are not valid UTF-8 count
// as text, so trimming never cuts into them.
std::string_view trim(std::string_view text);

// True when `text` is well-formed UTF-8 (U+0000 included; no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

// True when `text` holds nothing but Unicode white space (or nothing at all).
inline bool is_blank(std::string_view text) {
  return trim(text).empty();
}

}  // namespace vespra::unicode
