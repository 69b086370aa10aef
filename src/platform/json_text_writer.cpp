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
      const utf8::Sequence seq = utf8::sequence_at(s.substr(run));
      if (!seq.valid) break;
      run += seq.length;
    }
    out.append(p + i, run - i);
    i = run;
    if (i >= n) break;
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80) {
      out += "\xEF\xBF\xBD";  // every sequence left here is invalid
      i += utf8::sequence_at(s.substr(i)).length;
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
