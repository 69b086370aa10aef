/*
 * Parses an absolute URL into UrlFacts with a state machine that walks the code points once,
 * stepping back where a state needs to read something again. preprocess cleans the input, then
 * parse_absolute_url moves from the scheme to the authority, host and port, or to the file states,
 * and on to path, query and fragment. Hosts go to parse_host, and the other parts are
 * percent-encoded as they are copied, each with its own set. Any failure ends the parse with
 * nullopt, so no partial result gets out.
 */
#include "providers/whatwg_url.h"

#include <cstddef>
#include <vector>

#include "providers/whatwg_host.h"
#include "providers/whatwg_text.h"

namespace vespra::whatwg {

namespace {

enum class State {
  scheme_start,
  scheme,
  special_authority_slashes,
  special_authority_ignore_slashes,
  path_or_authority,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// No value for other schemes, "file" among them, so their ports are never taken for a default.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_c0_control_or_space(char32_t c) {
  return c <= 0x20;
}
bool is_tab_or_newline(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D;
}

// Control characters and spaces go only from the two ends, but tabs and line breaks go everywhere,
// so a line break inside "ht tp" disappears where an inner space would stay. Later states
// therefore never meet a tab, LF or CR.
std::u32string preprocess(std::string_view input) {
  std::u32string in = utf8_to_code_points_lossy(input);
  std::size_t b = 0, e = in.size();
  while (b < e && is_c0_control_or_space(in[b])) ++b;
  while (e > b && is_c0_control_or_space(in[e - 1])) --e;
  std::u32string out;
  out.reserve(e - b);
  for (std::size_t i = b; i < e; ++i) {
    if (!is_tab_or_newline(in[i])) out += in[i];
  }
  return out;
}

bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
// The "|" form counts as a drive letter on input; the path state rewrites it to ":", the form that
// shorten() protects.
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}
// Dots written as "%2e" count as dots, in either case and mixed with plain ones, so "/a/%2E%2E/b"
// resolves to "/b".
bool is_single_dot(std::string_view s) {
  return s == "." || ascii_iequals(s, "%2e");
}
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// The percent-encode sets of the standard, each a superset of the one before it.
enum class EncodeSet { c0_control, fragment, query, special_query, path };

bool in_set(char32_t c, EncodeSet set) {
  // Controls and everything beyond "~" are encoded in each set, so append_encoded casts only
  // printable ASCII to char. "%" is in none of the sets, which keeps existing escapes from being
  // encoded twice.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    // The backquote is encoded in a fragment and in a path but not in a query.
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query:
      return in_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
      return in_set(c, EncodeSet::query) || c == '?' || c == '`' || c == '{' || c == '}';
  }
  return false;
}

void append_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (in_set(c, set))
    append_percent_encoded(out, c);
  else
    out += static_cast<char>(c);
}

// The path as a list of segments while it is parsed; serialised with "/" before each.
struct PathSegments {
  std::vector<std::string> segments;

  void shorten(std::string_view scheme) {
    if (scheme == "file" && segments.size() == 1 && is_normalized_windows_drive_letter(segments[0])) return;
    if (!segments.empty()) segments.pop_back();
  }
  // No segments give "", while a single empty one gives "/".
  std::string serialised() const {
    std::string out;
    for (const auto& s : segments) {
      out += '/';
      out += s;
    }
    return out;
  }
};

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

std::optional<UrlFacts> parse_absolute_url(std::string_view raw) {
  const std::u32string in = preprocess(raw);
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  UrlFacts url;
  bool special = false;
  State state = State::scheme_start;
  std::u32string buffer;
  std::string segment;  // the path segment being read, already percent-encoded
  PathSegments path;
  bool opaque = false;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  // Each round of the loop ends with ++p. A state that does --p therefore has the same code point
  // read again by the next state, and one that does ++p skips a code point.
  std::ptrdiff_t p = 0;

  // Out-of-range positions read as kEof, so looking ahead at the end is allowed.
  auto c_at = [&](std::ptrdiff_t i) -> char32_t { return i >= 0 && i < n ? in[i] : kEof; };
  // "?" starts the query and "#" the fragment; false for any other code point.
  auto query_or_fragment = [&](char32_t c) {
    if (c == '?') {
      url.has_query = true;
      state = State::query;
    } else if (c == '#') {
      url.has_fragment = true;
      state = State::fragment;
    } else {
      return false;
    }
    return true;
  };
  auto remaining_starts_with = [&](char32_t ch) { return c_at(p + 1) == ch; };

  for (;;) {
    const char32_t c = c_at(p);
    switch (state) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          buffer += ascii_lower(c);
          state = State::scheme;
        } else {
          return std::nullopt;  // no scheme, and there is no base to be relative to
        }
        break;

      case State::scheme:
        if (c != kEof && (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer += ascii_lower(c);
        } else if (c == ':') {
          url.scheme = to_utf8(buffer);
          special = is_special_scheme(url.scheme);
          buffer.clear();
          // "file" is also a special scheme, so it has to be tested first to get its own states.
          if (url.scheme == "file") {
            state = State::file;
          } else if (special) {
            state = State::special_authority_slashes;
          } else if (remaining_starts_with('/')) {
            state = State::path_or_authority;
            // Steps over the first "/". A second one then means an authority; "foo:/bar" has none,
            // and its host stays nullopt.
            ++p;
          } else {
            opaque = true;
            state = State::opaque_path;
          }
        } else {
          return std::nullopt;  // starts over in the no-scheme state, which fails without a base
        }
        break;

      case State::special_authority_slashes:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          // A missing slash is no error. The next state skips any number of "/" and "\", including
          // none, so "https:example.com" still reaches its host.
          state = State::special_authority_ignore_slashes;
          --p;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::authority:
        if (c == '@') {
          // What came before is the user info; only its presence matters here.
          at_sign_seen = true;
          // Each "@" throws away what came before it, so in "a@b@c" the host is "c".
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer += c;
        }
        break;

      case State::host:
        // Inside brackets a ":" belongs to the IPv6 address, so "[::1]:80" splits only at the last
        // one.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          // Other schemes may have an empty host, which is stored as "" and not as nullopt.
          if (special && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += c;
        }
        break;

      case State::port:
        if (is_ascii_digit(c)) {
          buffer += c;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          // A ":" with no digits after it is accepted and leaves the port unset.
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              // Checked after each digit, so a long number cannot overflow; leading zeros do no
              // harm, and "00080" is 80.
              if (port > 65535) return std::nullopt;
            }
            // An empty optional differs from any number, so schemes without a default keep their
            // port, 0 included.
            if (default_port(url.scheme) != port) url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::file:
        // Set at once, so a file URL has a host, if only an empty one, whichever way the path is
        // reached.
        url.host = std::string();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          state = State::path;
          --p;
        }
        break;

      // There is no port state for files: the ":" stays in the buffer, and parse_host refuses
      // "a:80".
      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The drive letter becomes the first path segment; the host stays empty.
            segment = to_utf8(buffer);
            buffer.clear();
            state = State::path;
          } else if (buffer.empty()) {
            url.host = std::string();
            state = State::path_start;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::nullopt;
            // Compared after parse_host has lower-cased the name, so "LOCALHOST" is dropped too.
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer += c;
        }
        break;

      case State::path_start:
        if (special) {
          state = State::path;
          // A leading slash is consumed here; otherwise it would close an extra empty segment.
          if (c != '/' && c != '\\') --p;
        } else if (!query_or_fragment(c) && c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;

      case State::path: {
        const bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          if (is_double_dot(segment)) {
            path.shorten(url.scheme);
            // A dot segment at the end leaves an empty one behind to keep the trailing slash:
            // "/a/b/.." becomes "/a/". When a slash follows, the next segment does that job.
            if (!slash) path.segments.emplace_back();
          } else if (is_single_dot(segment)) {
            if (!slash) path.segments.emplace_back();
          } else {
            // Turns "C|" into "C:", but only as the first segment of a file URL.
            if (url.scheme == "file" && path.segments.empty() && is_windows_drive_letter(segment))
              segment[1] = ':';
            path.segments.push_back(std::move(segment));
          }
          // Needed on each branch, since a dot segment is still in place and a moved-from string
          // has no defined content.
          segment.clear();
          query_or_fragment(c);
        } else {
          append_encoded(segment, c, EncodeSet::path);
        }
        break;
      }

      case State::opaque_path:
        // An opaque path is not split, so dot segments and slashes stay as written.
        if (!query_or_fragment(c) && c != kEof) append_encoded(url.path, c, EncodeSet::c0_control);
        break;

      case State::query:
        // A further "?" is plain query text; only "#" ends the query.
        if (c == '#') {
          query_or_fragment(c);
        } else if (c != kEof) {
          append_encoded(url.query, c, special ? EncodeSet::special_query : EncodeSet::query);
        }
        break;

      case State::fragment:
        if (c != kEof) append_encoded(url.fragment, c, EncodeSet::fragment);
        break;
    }
    // Tested after the switch so that each state also gets to see kEof. If a state steps back at
    // the end, p is n - 1 here, and the loop runs once more to show kEof to the next state.
    if (p >= n) break;
    ++p;
  }
  // The opaque path was written straight into url.path and must not be overwritten by the empty
  // segment list.
  if (!opaque) url.path = path.serialised();
  return url;
}

}  // namespace vespra::whatwg
