#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vespra::shell {

// The page's own origin; every page file is served from it.
inline constexpr std::string_view kPageOrigin = "app://localhost";

// One file of the page build, stored as a single Brotli stream.
struct PageFile {
  std::string_view path;        // "/" separators, leading "/": "/assets/index-1a2b3c4d.js"
  std::string_view compressed;  // one Brotli stream
  std::size_t plain_size = 0;   // bytes after decompression
};

enum class HashKind { script, style };

// A CSP hash source: "'sha256-" + base64(SHA-256 of the plain bytes) + "'".
struct HashSource {
  HashKind kind = HashKind::script;
  std::string_view source;
};

// The inline-script hashes of one HTML file.
struct PageHashes {
  std::string_view path;
  std::span<const HashSource> hashes;
};

// The embedded page: its files and the hash sources its policy needs. Views into constant data.
struct PageTable {
  std::span<const PageFile> files;
  std::span<const HashSource> global_hashes;  // apply to every HTML page
  std::span<const PageHashes> per_page_hashes;
};

// The table compiled into the program (defined by the generated page_table.cpp in vespra_page).
const PageTable& embedded_page_table();

// The plain bytes of the file at `path` ("/logo.svg"; a missing leading "/" is added), or nothing
// when no file has that path or its stream does not decompress to exactly its plain size.
std::optional<std::string> read_page_file(const PageTable& table, std::string_view path);

// The hash sources that apply to the HTML file at `path`: the global list, then that file's own.
std::vector<HashSource> page_hash_sources(const PageTable& table, std::string_view path);

// The path a page request names: the URI cut at the first "?" or "#", the origin removed, one
// trailing "/" dropped, percent-decoded (invalid UTF-8 becomes U+FFFD), "" becoming "index.html".
// Nothing unless the URI's scheme is "app" and its whole authority is exactly "localhost" (no
// port, no user info).
std::optional<std::string> page_request_path(std::string_view request_uri);

// Content-Type by file ending; "application/octet-stream" when unknown.
std::string_view page_content_type(std::string_view path);

// What the page protocol answers. Content-Type travels in `content_type`, never in `headers`.
struct PageResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order to send them
  std::string body;
};

// Answers one request of the page protocol. A path naming no file gets the HTML shell; another
// host gets 404; a table without a usable shell gets 500 with the reason as text. HTML responses
// carry the Content-Security-Policy built from `configured_csp` and the page's hash sources.
PageResponse serve_page(const PageTable& table, std::string_view request_uri,
                        std::string_view configured_csp);

// The page protocol's answers with everything that is the same for every request worked out
// once: each file's plain bytes (every stream decompressed a single time), its content type and
// headers, and each HTML file's policy. Building one decompresses the whole table, a few
// milliseconds, so it is best built before the first request; serving then only looks up.
class PreparedPage {
 public:
  PreparedPage(const PageTable& table, std::string_view configured_csp);

  // The same answer as serve_page(table, request_uri, configured_csp), shared rather than copied.
  // Only an HTML file with nonce placeholders is made anew, since each answer needs fresh nonces.
  std::shared_ptr<const PageResponse> serve(std::string_view request_uri) const;

 private:
  struct Entry {
    std::shared_ptr<const PageResponse> response;  // none when each answer is made anew
    std::string plain;                             // then: the file's plain bytes
  };
  const PageTable& table_;
  std::string configured_csp_;
  std::map<std::string, Entry, std::less<>> files_;  // path with its leading "/" → answer
};

}  // namespace vespra::shell
