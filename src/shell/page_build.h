#pragma once
// What the build step computes for each page file. Header-only: the embed_page host tool and the
// tests share it without linking the program's libraries.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace vespra::shell {

// One Brotli stream at the highest quality with a 4 MiB (2^22) window; nothing on failure.
inline std::optional<std::string> brotli_compress(std::string_view plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  if (out.empty()) out.resize(16);  // 0 means "too big to bound"; an empty input needs a byte or two
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// "'sha256-" + standard base64 of the SHA-256 digest + "'": 53 characters.
inline std::string sha256_hash_source(std::string_view plain) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), digest);
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n)) + "'";
}

namespace page_build_detail {

inline bool starts_with_ci(std::string_view text, std::size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

inline bool is_html_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Reads the attributes of a start tag from `i` (just past the tag name) to its ">". Returns the
// index after ">" and whether an attribute named "src" appeared.
inline std::size_t read_start_tag(std::string_view html, std::size_t i, bool& has_src) {
  has_src = false;
  while (i < html.size() && html[i] != '>') {
    if (is_html_space(html[i]) || html[i] == '/') {
      ++i;
      continue;
    }
    std::size_t name_start = i;
    while (i < html.size() && !is_html_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/')
      ++i;
    if (i - name_start == 3 && starts_with_ci(html, name_start, "src")) has_src = true;
    while (i < html.size() && is_html_space(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_html_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        auto close = html.find(html[i], i + 1);
        i = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        while (i < html.size() && !is_html_space(html[i]) && html[i] != '>') ++i;
      }
    }
  }
  return i < html.size() ? i + 1 : i;
}

}  // namespace page_build_detail

// The text of every inline script (a <script> element without src) in document order, exactly as
// written, which is what a browser hashes. Comments are skipped.
inline std::vector<std::string> inline_scripts(std::string_view html) {
  using namespace page_build_detail;
  std::vector<std::string> scripts;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.compare(i, 4, "<!--") == 0) {
      auto end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    std::size_t after = i + 7;
    bool is_script =
        starts_with_ci(html, i, "<script") &&
        (after == html.size() || is_html_space(html[after]) || html[after] == '>' || html[after] == '/');
    if (!is_script) {
      ++i;
      continue;
    }
    bool has_src = false;
    std::size_t body = read_start_tag(html, after, has_src);
    std::size_t end = body;
    while (end < html.size() && !(starts_with_ci(html, end, "</script") &&
                                  (end + 8 == html.size() || is_html_space(html[end + 8]) ||
                                   html[end + 8] == '>' || html[end + 8] == '/'))) {
      ++end;
    }
    if (!has_src) scripts.emplace_back(html.substr(body, end - body));
    i = end;
  }
  return scripts;
}

}  // namespace vespra::shell
