/*
 * Turns the host part of a URL, given as code points, into its serialised text or nullopt.
 * parse_host picks one of three routes: bracketed text goes through parse_ipv6_pieces and
 * serialize_ipv6, an opaque host is checked and percent-encoded, and the rest is percent-decoded
 * and handed to domain_to_ascii. If ends_in_a_number holds for the ASCII name that comes back, the
 * name must also pass parse_ipv4. Nothing is kept between calls, and a failure in a helper travels
 * up as nullopt.
 */
#include "providers/whatwg_host.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "providers/whatwg_text.h"

namespace vespra::whatwg {

namespace {

// The length 17 is spelled out because the literal begins with NUL; without it the view would end
// there and hold nothing.
bool is_forbidden_host(char32_t c) {
  // NUL, tab, LF, CR, space and # / : < > ? @ [ \ ] ^ |
  static constexpr std::u32string_view kForbidden(U"\0\t\n\r #/:<>?@[\\]^|", 17);
  return kForbidden.find(c) != std::u32string_view::npos;
}

bool is_forbidden_domain(char32_t c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----------------------------------------------------------------------------------------

// Saturates: any value this large fails every range check anyway.
constexpr std::uint64_t kHuge = std::uint64_t{1} << 40;

struct Ipv4Number {
  std::uint64_t value;
};

// The IPv4 number parser: decimal, octal with a leading "0", hex with "0x"; "0x" alone is 0.
std::optional<Ipv4Number> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // A lone "0" is too short for either prefix and stays decimal.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t v = 0;
  for (char ch : s) {
    int d = hex_value(static_cast<unsigned char>(ch));
    // hex_value accepts letters whatever the radix, so this test is what refuses the 8 in "08" or
    // the "a" in "1a".
    if (d < 0 || d >= radix) return std::nullopt;
    // While v is below 2^40, v * 16 + 15 stays far below 2^64, so a long run of digits cannot wrap
    // round to a small, valid number.
    v = v >= kHuge ? kHuge : v * radix + d;
  }
  return Ipv4Number{v};
}

// Empty parts are kept, so there is at least one part and callers may use back(): "" gives one
// empty part, "a." gives "a" and "". The views point into `s`, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view ascii) {
  auto parts = split_dots(ascii);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    // One trailing dot is allowed, so "1.2.3.4." is judged by its "4".
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // All digits is enough, even where the number parser would refuse them: "a.09" is bad octal, yet
  // it counts as a number here, so parse_ipv4 then fails the host instead of letting it pass as a
  // domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view ascii) {
  auto parts = split_dots(ascii);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(n->value);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the earlier ones leave: with four parts the limit is 2^8,
  // with two it is 2^24, with one 2^32.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  // The earlier numbers take one byte each from the top. "1.2.3" gives 3 + (1 << 24) + (2 << 16),
  // which prints as 1.2.0.3.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (ipv4 >> 24) & 0xFF, (ipv4 >> 16) & 0xFF, (ipv4 >> 8) & 0xFF,
                     ipv4 & 0xFF);
}

// ---- IPv6 ----------------------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6_pieces(std::u32string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  // `piece` is the next slot to fill. `compress` is the slot right after a "::", or -1 while none
  // has been seen; "::" itself uses up one slot, so it stands for at least one zero piece.
  int compress = -1;
  std::size_t p = 0;
  auto c = [&]() -> char32_t { return p < in.size() ? in[p] : kEof; };
  auto at = [&](std::size_t i) -> char32_t { return i < in.size() ? in[i] : kEof; };

  if (c() == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (c() != kEof) {
    if (piece == 8) return std::nullopt;
    if (c() == ':') {
      // A second "::" would leave the length of both runs open.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && c() != kEof && is_ascii_hex(c())) {
      value = value * 16 + hex_value(c());
      ++p, ++length;
    }
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were the first decimal number, so go back and read them again.
      // The address needs two free slots, hence the limit of 6 on `piece`.
      p -= length;
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (c() != kEof) {
        int v4 = -1;
        if (seen > 0) {
          if (c() == '.' && seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (c() == kEof || !is_ascii_digit(c())) return std::nullopt;
        while (c() != kEof && is_ascii_digit(c())) {
          int number = static_cast<int>(c() - '0');
          if (v4 == -1) {
            v4 = number;
          } else if (v4 == 0) {
            // A digit after a leading 0 is refused, so "01" fails while "0" passes.
            return std::nullopt;
          } else {
            v4 = v4 * 10 + number;
          }
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    } else if (c() == ':') {
      ++p;
      // A single ":" must be followed by something; "1::" gets through because its second ":" is
      // handled at the top of the loop.
      if (c() == kEof) return std::nullopt;
    } else if (c() != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces read after "::" to the end, last one first, and the zeros they change places
  // with fill the gap. For "::1", piece is 2 and compress is 1, so one swap takes the 1 from slot
  // 1 to slot 7.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece, --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is written as "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // Starting best_len at 1 keeps a lone zero piece as "0", and the strict comparison lets the
    // first of two equal runs win.
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // Past slot 0 the previous piece has already written its ":", so one more completes the
      // "::", as in "1::2".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", a[i]);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- opaque hosts ----------------------------------------------------------------------------------

std::optional<std::string> parse_opaque_host(std::u32string_view in) {
  std::string out;
  for (char32_t c : in) {
    // Only the forbidden code points fail. A "%" is copied as it is, with no check on what
    // follows, and empty input gives an empty host.
    if (is_forbidden_host(c)) return std::nullopt;
    if (c <= 0x1F || c > 0x7E) {
      append_percent_encoded(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// ---- domains ----------------------------------------------------------------------------------------

struct IdnaClose {
  void operator()(UIDNA* p) const { uidna_close(p); }
};

// UTS #46 as the URL standard's "domain to ASCII" asks for it (not strict): bidi and joiner
// rules on, non-transitional, no STD3 rules. CheckHyphens and VerifyDnsLength are off, so the
// errors only those checks raise are ignored.
constexpr uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                        UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> uts46_to_ascii(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UIDNA, IdnaClose> idna(uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
      &status));
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(utf8.size() * 4 + 64, '\0');
  // On overflow ICU reports the length it needs, so the second attempt runs with a buffer of
  // exactly that size.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The info struct and the status are set afresh for each attempt, since ICU returns at once
    // when handed a failed status.
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna.get(), utf8.data(), static_cast<int32_t>(utf8.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// Pure ASCII still needs the full processing if a label starts with "xn--" in either case, because
// its Punycode has to be validated. OR-ing with 0x20 folds the two letters.
bool needs_uts46(std::string_view utf8) {
  for (unsigned char ch : utf8) {
    if (ch >= 0x80) return true;
  }
  for (auto label : split_dots(utf8)) {
    if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
        label[3] == '-')
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::u32string_view domain) {
  std::string utf8 = to_utf8(domain);
  std::string result;
  if (!needs_uts46(utf8)) {
    // Plain ASCII without A-labels: UTS #46 only lowercases it.
    result = std::move(utf8);
    for (char& ch : result) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    }
  } else {
    // NUL is forbidden in a domain.
    if (utf8.find('\0') != std::string::npos) return std::nullopt;
    auto ascii = uts46_to_ascii(utf8);
    if (!ascii) return std::nullopt;
    result = std::move(*ascii);
  }
  // Mapping can delete everything, as with a name made only of soft hyphens (U+00AD), so emptiness
  // is tested on the result.
  if (result.empty()) return std::nullopt;
  // This has to come after the mapping, which can produce forbidden characters: the full-width
  // solidus U+FF0F turns into "/".
  for (unsigned char ch : result) {
    if (is_forbidden_domain(ch)) return std::nullopt;
  }
  return result;
}

std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque) {
  // Brackets are looked for before percent-decoding, so "%5B::1%5D" takes the domain route and
  // fails on its "[".
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto pieces = parse_ipv6_pieces(input.substr(1, input.size() - 2));
    if (!pieces) return std::nullopt;
    return serialize_ipv6(*pieces);
  }
  if (is_opaque) return parse_opaque_host(input);
  // Percent-decode, then UTF-8 decode; a byte sequence that is not UTF-8 would become U+FFFD,
  // which UTS #46 refuses, so it fails here directly.
  auto decoded = utf8_to_code_points(percent_decode(to_utf8(input)));
  if (!decoded) return std::nullopt;
  auto ascii = domain_to_ascii(*decoded);
  if (!ascii) return std::nullopt;
  // From here there is no way back to a domain: "example.1" is refused outright. The test sees
  // decoded text, so "127.0.0.%31" is an IPv4 address too.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace vespra::whatwg
