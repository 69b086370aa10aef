#include "shell/json_text.h"

#include <cctype>
#include <optional>

namespace vespra::shell {

namespace {

// The code unit of a "\uXXXX" escape starting at `i` (at the backslash), if it is one.
std::optional<unsigned> escape_at(const std::string& s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return std::nullopt;
  unsigned v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const char c = s[k];
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
  }
  return v;
}

bool is_high(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string replace_lone_surrogates(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  bool in_string = false;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      ++i;
      continue;
    }
    if (c != '\\' || i + 1 >= s.size()) {
      out += c;
      ++i;
      continue;
    }
    auto unit = escape_at(s, i);
    if (!unit) {  // another escape: copy both characters so "\\u" is never read as an escape
      out.append(s, i, 2);
      i += 2;
      continue;
    }
    if (is_high(*unit)) {
      auto next = escape_at(s, i + 6);
      if (next && is_low(*next)) {
        out.append(s, i, 12);
        i += 12;
        continue;
      }
      out += "\\ufffd";
    } else if (is_low(*unit)) {
      out += "\\ufffd";
    } else {
      out.append(s, i, 6);
    }
    i += 6;
  }
  return out;
}

}  // namespace vespra::shell
