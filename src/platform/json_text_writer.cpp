#include "platform/json_text_writer.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/json.h"
#include "platform/utf8.h"

namespace vespra {

namespace {

// True when one of the eight bytes of `x` is a control character, '"', '\\' or not ASCII.
bool needs_care(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  // Taking 0x20 from a smaller byte sets its top bit (0x1F gives 0xFF), and ~x drops bytes that
  // had that bit already. A borrow can mark the neighbouring byte too, but only after a real
  // match, so the yes or no answer stays exact.
  const std::uint64_t below_space = (x - ones * 0x20) & ~x & highs;
  return (below_space | has_zero(x ^ (ones * '"')) | has_zero(x ^ (ones * '\\')) | (x & highs)) != 0;
}

}  // namespace

namespace {

// The code point of a valid sequence of `length` bytes.
char32_t code_point(const char* p, std::size_t length) {
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
  // signed.
  const auto b = [p](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(p[i])); };
  switch (length) {
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

void append_u_escape(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char e[6] = {'\\',
                     'u',
                     kHex[(unit >> 12) & 0xF],
                     kHex[(unit >> 8) & 0xF],
                     kHex[(unit >> 4) & 0xF],
                     kHex[unit & 0xF]};
  out.append(e, 6);
}

template <bool Ascii>
void append_string(std::string& out, std::string_view s) {
  out += '"';
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Copy the longest run that needs no escape in one go: plain ASCII eight bytes at a time, and
    // valid UTF-8 sequences as they are.
    std::size_t run = i;
    while (run < n) {
      // A word that needs care costs one single-byte step, then the eight-byte test is tried again
      // from the next position. memcpy makes the load valid at any alignment.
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
      if constexpr (Ascii) break;
      const utf8::Sequence seq = utf8::sequence_at(s.substr(run));
      if (!seq.valid) break;
      run += seq.length;
    }
    out.append(p + i, run - i);
    i = run;
    if (i >= n) break;
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) {
      const utf8::Sequence seq = utf8::sequence_at(s.substr(i));
      if constexpr (Ascii) {
        const char32_t cp = seq.valid ? code_point(p + i, seq.length) : 0xFFFD;
        if (cp >= 0x10000) {
          append_u_escape(out, 0xD800 + ((cp - 0x10000) >> 10));
          append_u_escape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
          append_u_escape(out, cp);
        }
      } else {
        out += "\xEF\xBF\xBD";  // every sequence left here is invalid
      }
      // The loop ends only because length is at least 1, for an invalid sequence too.
      i += seq.length;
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

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  append_string<false>(out, s);
}

void append_json_string_ascii(std::string& out, std::string_view s) {
  append_string<true>(out, s);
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
