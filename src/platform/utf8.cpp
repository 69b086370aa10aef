/*
 * Checks UTF-8 received as raw bytes, repairs it, and measures or cuts text that is already valid.
 * sequence_at() classifies a single sequence; valid_prefix() steps over good ones with it, and
 * append_lossy() alternates the two, copying valid runs and replacing what lies between.
 * utf16_length() and first_chars() go by byte patterns alone and validate nothing.
 */
#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

namespace vespra::utf8 {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool all_ascii8(const unsigned char* p) {
  std::uint64_t w;
  // memcpy reads the word from any alignment; the mask tests the top bit of each byte, so byte
  // order does not matter.
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ULL) == 0;
}

bool is_continuation(char b) {
  return (static_cast<unsigned char>(b) & 0xC0) == 0x80;
}

}  // namespace

Sequence sequence_at(std::string_view bytes) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char c = b(0);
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
  for (; k < need && k < bytes.size(); ++k) {
    const unsigned char x = b(k);
    const bool ok = k == 1 ? (x >= lo && x <= hi) : (x & 0xC0) == 0x80;
    if (!ok) break;
  }
  // A bad or missing byte ends the sequence before it: E2 82 at the end of input gives {2, false},
  // while E0 80 gives {1, false} and the 80 is then examined on its own.
  return {k, k == need};
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    units += (b & 0xC0) != 0x80;  // each character once
    units += b >= 0xF0;           // and beyond U+FFFF a second, surrogate unit
  }
  return units;
}

std::size_t valid_prefix(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && all_ascii8(p + i)) {
      i += 8;
      continue;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const Sequence seq = sequence_at(bytes.substr(i));
    if (!seq.valid) return i;
    i += seq.length;
  }
  return n;
}

void append_lossy(std::string& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t ok = valid_prefix(bytes);
    out.append(bytes.data(), ok);
    if (ok == bytes.size()) return;
    out.append(kReplacement, 3);
    // ok is below the size here, so sequence_at() gets a non-empty view; its length is at least 1,
    // so the loop always advances.
    bytes.remove_prefix(ok + sequence_at(bytes.substr(ok)).length);
  }
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_lossy(out, bytes);
  return out;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    // Testing the count only at a lead byte keeps the last character whole: with count 1, C3 A9
    // yields both bytes.
    if (seen == count) break;
    ++seen;
  }
  return text.substr(0, i);
}

}  // namespace vespra::utf8
