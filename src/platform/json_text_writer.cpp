#include "platform/json_text_writer.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/json.h"

namespace vespra {

namespace {

// The UTF-8 sequence at s[i]: its length and whether it is valid. An invalid one covers the
// longest start of a valid sequence (at least one byte), so each becomes one U+FFFD.
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence utf8_sequence(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {1, true};
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return {1, false};
  }
  std::size_t k = 1;
  for (; k < need && i + k < s.size(); ++k) {
    const unsigned char x = b(i + k);
    const bool ok = k == 1 ? (x >= lo && x <= hi) : (x & 0xC0) == 0x80;
    if (!ok) break;
  }
  return {k, k == need};
}

// True when one of the eight bytes of `x` is a control character, '"', '\\' or not ASCII.
bool needs_care(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t below_space = (x - ones * 0x20) & ~x & highs;
  return (below_space | has_zero(x ^ (ones * '"')) | has_zero(x ^ (ones * '\\')) | (x & highs)) != 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Copy the longest run that needs no escape in one go: plain ASCII eight bytes at a time, and
    // valid UTF-8 sequences as they are.
    std::size_t run = i;
    while (run < n) {
      if (run + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, p + run, 8);
        if (!needs_care(word)) {
          run += 8;
          continue;
        }
      }
      const unsigned char c = static_cast<unsigned char>(p[run]);
      if (c < 0x80) {
        if (c < 0x20 || c == '"' || c == '\\') break;
        ++run;
        continue;
      }
      const Sequence seq = utf8_sequence(s, run);
      if (!seq.valid) break;
      run += seq.length;
    }
    out.append(p + i, run - i);
    i = run;
    if (i >= n) break;
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) {
      out += "\xEF\xBF\xBD";  // every sequence left here is invalid
      i += utf8_sequence(s, i).length;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += fmt::format("\\u{:04x}", c);
    }
    ++i;
  }
  out += '"';
}

void append_json_number(std::string& out, std::int64_t value) { out += fmt::format_int(value).c_str(); }

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  out += Json(value).dump();  // the same shortest round-trip form as every other answer
}

}  // namespace vespra
