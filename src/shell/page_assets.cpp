/*
 * Turns a page URI into an answer: page_request_path checks the origin and yields a path,
 * lookup_candidates lists the names to try, and the first one that exists and decompresses goes
 * through file_response for its type, headers and policy. serve_page does all of this per request,
 * while PreparedPage decompresses the table in its constructor and keeps finished answers. HTML
 * with nonce placeholders is the exception: its plain text is kept and filled in again for each
 * request. Both routes share these helpers, so a change to the lookup or the headers reaches both.
 */
#include "shell/page_assets.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <set>

#include <brotli/decode.h>
#include <fmt/format.h>
#include <openssl/rand.h>

#include "shell/csp.h"

namespace vespra::shell {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

// Decodes into exactly `plain_size` bytes; a stream that is damaged, too long, too short or
// followed by stray bytes gives nothing, so a bad entry never serves truncated text.
std::optional<std::string> decompress(std::string_view stream, std::size_t plain_size) {
  Decoder decoder{BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)};
  if (!decoder) return std::nullopt;
  std::string out(plain_size, '\0');
  auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t avail_in = stream.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  std::size_t avail_out = out.size();
  auto result =
      BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
  // Success only says that the stream ended. Input left over means stray bytes after it, and
  // output left over means the text is shorter than plain_size; a longer text makes the decoder
  // ask for more room, which is not success.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0 || avail_out != 0) return std::nullopt;
  return out;
}

std::string with_leading_slash(std::string_view path) {
  return path.starts_with('/') ? std::string(path) : "/" + std::string(path);
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Only A to Z are folded, so the result does not depend on the locale and other bytes
           // must match exactly.
           auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XY" becomes its byte; a "%" without two hex digits stays as written.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%": "%41" passes with 0 + 2 < 3 and gives "A", while "%4" is
    // copied as it is. Decoded bytes are not looked at again, so "%2541" becomes "%41" and not
    // "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Length of the well-formed UTF-8 sequence at `i`, or of its longest valid start (at least 1)
// when it is broken, so each broken piece becomes one U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, bool& valid) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  valid = true;
  if (b < 0x80) return 1;
  std::size_t need;
  // The range of the second byte is narrower after four lead bytes: E0 and F0 would otherwise let
  // in overlong forms, ED surrogates, and F4 code points above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    // A continuation byte, C0, C1 or anything from F5 up cannot start a sequence, so it is skipped
    // alone.
    valid = false;
    return 1;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) break;
    unsigned char c = byte(i + k);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) break;
  }
  // Here k is the number of bytes accepted, lead included. E2 82 AC needs 2 more bytes and ends
  // with k = 3, so it is valid; E2 82 at the end of the text stops with k = 2 and both bytes
  // become one U+FFFD.
  valid = k > need;
  return k;
}

std::string replace_invalid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    bool valid = false;
    auto n = utf8_sequence(s, i, valid);
    if (valid) {
      out.append(s.substr(i, n));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += n;
  }
  return out;
}

std::string_view extension(std::string_view path) {
  // The dot is sought after the last slash only, so "/v1.2/readme" has no extension.
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// A fresh 64-bit random number in decimal.
std::optional<std::string> random_nonce() {
  std::uint64_t n = 0;
  // A failed generator gives no nonce rather than a predictable one; file_response then answers
  // 500.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n) != 1) return std::nullopt;
  return std::to_string(n);
}

PageResponse text_response(int status, std::string text) {
  return PageResponse{status, "text/plain; charset=utf-8", {}, std::move(text)};
}

}  // namespace

std::optional<std::string> read_page_file(const PageTable& table, std::string_view path) {
  auto key = with_leading_slash(path);
  auto it =
      std::find_if(table.files.begin(), table.files.end(), [&](const PageFile& f) { return f.path == key; });
  if (it == table.files.end()) return std::nullopt;
  return decompress(it->compressed, it->plain_size);
}

std::vector<HashSource> page_hash_sources(const PageTable& table, std::string_view path) {
  std::vector<HashSource> sources(table.global_hashes.begin(), table.global_hashes.end());
  auto key = with_leading_slash(path);
  for (const auto& page : table.per_page_hashes) {
    // The search goes on after a match, so several entries for one path add up.
    if (page.path == key) sources.insert(sources.end(), page.hashes.begin(), page.hashes.end());
  }
  return sources;
}

std::optional<std::string> page_request_path(std::string_view uri) {
  // The query and fragment go first, so a slash or colon inside them cannot be taken for part of
  // the origin or path.
  uri = uri.substr(0, uri.find_first_of("?#"));
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || !iequals(uri.substr(0, colon), "app")) return std::nullopt;
  auto rest = uri.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  auto slash = rest.find('/');
  // The whole authority must be exactly the host: "localhost:8080", "user@localhost" and
  // "localhost.evil" are other origins. WebKit hands over hosts already in lower case.
  if (rest.substr(0, slash) != "localhost") return std::nullopt;
  auto path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  if (path.ends_with('/')) path.remove_suffix(1);
  // Decoding comes after the cuts, so an encoded "?", "#" or final "/" stays part of the name. The
  // UTF-8 repair must follow it, because decoding can produce broken bytes: "/a%FF" ends in
  // U+FFFD.
  auto decoded = replace_invalid_utf8(percent_decode(path));
  return decoded.empty() ? std::string("index.html") : decoded;
}

std::string_view page_content_type(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"svg", "image/svg+xml"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"avif", "image/avif"},
      {"ico", "image/x-icon"},      {"json", "application/json"},
      {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
      {"wasm", "application/wasm"}, {"woff", "font/woff"},
      {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
      {"otf", "font/otf"},          {"txt", "text/plain"},
  };
  auto ext = extension(path);
  for (const auto& t : kTypes) {
    if (iequals(t.ext, ext)) return t.type;
  }
  return "application/octet-stream";
}

namespace {

// Client-side routes and names of no file all get the shell; the page's router takes over.
std::array<std::string, 4> lookup_candidates(const std::string& path) {
  // The order matters, since the first hit wins: "/about" tries "/about", "/about.html",
  // "/about/index.html" and then the shell. The last name has no leading slash; the callers add
  // it.
  return {path, path + ".html", path + "/index.html", std::string("index.html")};
}

PageResponse missing_shell() {
  return text_response(500, "The page file index.html is missing or damaged in this build.");
}

// The answer for the file at `found_path` with its plain bytes: type, origin header and, for
// HTML, the policy with a fresh nonce for each placeholder.
PageResponse file_response(const PageTable& table, const std::string& found_path, std::string body,
                           std::string_view configured_csp) {
  PageResponse response{200, std::string(page_content_type(found_path)), {}, std::move(body)};
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kPageOrigin));
  if (response.content_type == "text/html") {
    std::vector<std::string> nonces;
    for (auto at = response.body.find(kScriptNoncePlaceholder); at != std::string::npos;
         at = response.body.find(kScriptNoncePlaceholder, at)) {
      auto nonce = random_nonce();
      if (!nonce) return text_response(500, "The page could not be given a script nonce.");
      response.body.replace(at, kScriptNoncePlaceholder.size(), *nonce);
      // The search resumes behind the inserted nonce, and each placeholder gets its own. The
      // policy is built after the loop because it takes the whole list.
      at += nonce->size();
      nonces.push_back(std::move(*nonce));
    }
    response.headers.emplace_back("Content-Security-Policy",
                                  served_csp(configured_csp, page_hash_sources(table, found_path), nonces));
  }
  return response;
}

}  // namespace

PageResponse serve_page(const PageTable& table, std::string_view request_uri,
                        std::string_view configured_csp) {
  auto path = page_request_path(request_uri);
  if (!path) return text_response(404, "Not found.");
  for (const auto& candidate : lookup_candidates(*path)) {
    // A file that does not decompress is passed over like an absent one, so a later candidate can
    // still answer.
    if (auto body = read_page_file(table, candidate))
      return file_response(table, with_leading_slash(candidate), std::move(*body), configured_csp);
  }
  return missing_shell();
}

// The table is held by reference and must outlive this object, while the configured policy is
// copied.
PreparedPage::PreparedPage(const PageTable& table, std::string_view configured_csp)
    : table_(table), configured_csp_(configured_csp) {
  // A path counts as seen even when its stream is damaged, so a later duplicate never takes its
  // place.
  std::set<std::string_view> seen;
  for (const auto& file : table.files) {
    // Of a path listed twice, only the first counts, as read_page_file finds it.
    if (!seen.insert(file.path).second) continue;
    auto body = decompress(file.compressed, file.plain_size);
    if (!body) continue;  // a damaged file counts as absent
    Entry entry;
    if (page_content_type(file.path) == "text/html" && body->find(kScriptNoncePlaceholder) != std::string::npos) {
      // The response stays null here, which tells serve to build the answer from the plain text.
      entry.plain = std::move(*body);
    } else {
      entry.response = std::make_shared<const PageResponse>(
          file_response(table, std::string(file.path), std::move(*body), configured_csp_));
    }
    files_.emplace(std::string(file.path), std::move(entry));
  }
}

std::shared_ptr<const PageResponse> PreparedPage::serve(std::string_view request_uri) const {
  auto path = page_request_path(request_uri);
  if (!path) return std::make_shared<const PageResponse>(text_response(404, "Not found."));
  for (const auto& candidate : lookup_candidates(*path)) {
    auto it = files_.find(with_leading_slash(candidate));
    if (it == files_.end()) continue;
    if (it->second.response) return it->second.response;
    // The stored text is passed by value, so the nonces go into a copy and the placeholders remain
    // for the next request.
    return std::make_shared<const PageResponse>(file_response(table_, it->first, it->second.plain, configured_csp_));
  }
  return std::make_shared<const PageResponse>(missing_shell());
}

}  // namespace vespra::shell
