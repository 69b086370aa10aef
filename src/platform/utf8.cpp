#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

namespace vespra::utf8 {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `p`, or 0 when it is not one; `bad` is then how many bytes
// form the maximal invalid subpart (at least 1), which one replacement character stands for.
std::size_t sequence_at(const unsigned char* p, std::size_t avail, std::size_t& bad) {
  const unsigned char b0 = p[0];
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i < need; ++i) {
    if (i >= avail) break;
    const unsigned char b = p[i];
    const bool ok = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) break;
  }
  if (i == need) return need;
  bad = i;
  return 0;
}

bool all_ascii8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ULL) == 0;
}

bool is_continuation(char b) {
  return (static_cast<unsigned char>(b) & 0xC0) == 0x80;
}

}  // namespace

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
    std::size_t bad = 0;
    const std::size_t len = sequence_at(p + i, n - i, bad);
    if (len == 0) return i;
    i += len;
  }
  return n;
}

void append_lossy(std::string& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t ok = valid_prefix(bytes);
    out.append(bytes.data(), ok);
    if (ok == bytes.size()) return;
    std::size_t bad = 1;
    sequence_at(reinterpret_cast<const unsigned char*>(bytes.data()) + ok, bytes.size() - ok, bad);
    out.append(kReplacement, 3);
    bytes.remove_prefix(ok + bad);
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
    if (seen == count) break;
    ++seen;
  }
  return text.substr(0, i);
}

}  // namespace vespra::utf8
