/*
 * Converts between UTF-8 bytes and code points and does percent-encoding and decoding for the URL
 * and host parsers. append_utf8 is the one encoder, used by to_utf8 and append_percent_encoded;
 * decode_one is the one decoder, and its two callers differ only in what they do with an
 * ill-formed sequence. The functions keep no state.
 */
#include "providers/whatwg_text.h"

#include <cstdint>

namespace vespra::whatwg {

namespace {

// Expects a real code point and does not check it; kEof must not get here. For example U+20AC
// becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one code point at `i`; returns the number of bytes used, or the length of the maximal
// ill-formed prefix (at least 1) with ok == false.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out, bool& ok) {
  auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t lead = b(i);
  ok = false;
  if (lead < 0x80) {
    out = lead, ok = true;
    return 1;
  }
  std::size_t need;
  char32_t c;
  // The allowed range of the first continuation byte. It is narrowed below so that overlong forms
  // (E0, F0), surrogates (ED) and values above U+10FFFF (F4) are refused.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, c = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, c = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5 upwards cannot start a sequence.
    return 1;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) return k;
    std::uint8_t cont = b(i + k);
    // The offending byte is not counted, so decoding resumes on it: E2 82 41 returns 2, and the
    // "A" survives a lossy decode.
    if (cont < lo || cont > hi) return k;
    // Only the first continuation byte has a special range.
    lo = 0x80, hi = 0xBF;
    c = (c << 6) | (cont & 0x3F);
  }
  out = c, ok = true;
  return k;
}

}  // namespace

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::optional<std::u32string> utf8_to_code_points(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    bool ok;
    // Advances by at least one byte even on failure, which is what ends the loop. `c` is set only
    // when ok is true.
    i += decode_one(bytes, i, c, ok);
    if (!ok) return std::nullopt;
    out += c;
  }
  return out;
}

std::u32string utf8_to_code_points_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    bool ok;
    i += decode_one(bytes, i, c, ok);
    out += ok ? c : U'\uFFFD';
  }
  return out;
}

// One pass only: "%2541" gives "%41", which is not decoded again.
std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '%' && i + 2 < bytes.size() && is_ascii_hex(static_cast<unsigned char>(bytes[i + 1])) &&
        is_ascii_hex(static_cast<unsigned char>(bytes[i + 2]))) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(bytes[i + 2])));
      i += 2;
    } else {
      out += bytes[i];
    }
  }
  return out;
}

void append_percent_encoded(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  append_utf8(bytes, c);
  // Unsigned bytes keep both table indexes within 0 to 15; U+00E9 comes out as "%C3%A9".
  for (unsigned char b : bytes) {
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
}

}  // namespace vespra::whatwg
