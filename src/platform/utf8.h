#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/unicode.h"

// UTF-8 helpers for text that arrives from the network as bytes.
namespace vespra::utf8 {

// The UTF-8 sequence at the start of `bytes` (not empty): its length and whether it is
// well-formed. An ill-formed one covers its maximal invalid subpart (at least one byte), which one
// U+FFFD stands for, the way browsers and most decoders count them.
struct Sequence {
  std::size_t length;
  bool valid;
};
Sequence sequence_at(std::string_view bytes);

// Length of the valid UTF-8 prefix of `bytes` (its full size when all of it is valid).
std::size_t valid_prefix(std::string_view bytes);
inline bool is_valid(std::string_view bytes) {
  return valid_prefix(bytes) == bytes.size();
}

// Appends `bytes` to `out` as valid UTF-8: each maximal invalid subsequence becomes one U+FFFD,
// the way browsers and most decoders do it.
void append_lossy(std::string& out, std::string_view bytes);
std::string decode_lossy(std::string_view bytes);

// `text` without leading and trailing Unicode white space.
inline std::string_view trim(std::string_view text) {
  return unicode::trim(text);
}
// True when `text` has a character that is not Unicode white space.
inline bool has_non_space(std::string_view text) {
  return !unicode::is_blank(text);
}

// How many UTF-16 code units `text` (valid UTF-8) takes, the way a script counts its length.
std::size_t utf16_length(std::string_view text);

// The prefix of `text` (valid UTF-8) holding at most `count` characters (Unicode scalar values).
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace vespra::utf8
