#include "shell/page_assets.h"

#include <deque>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/csp.h"
#include "shell/page_build.h"

namespace vespra::shell {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Pair;

const std::string kShell =
    "<!doctype html>\n<html lang=\"en\">\n  <head>\n    <meta charset=\"UTF-8\" />\n"
    "    <link rel=\"icon\" type=\"image/svg+xml\" href=\"/logo.svg\" />\n"
    "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />\n"
    "    <title>Vespra</title>\n"
    "    <script type=\"module\" crossorigin src=\"/assets/index-a1b2c3d4.js\"></script>\n"
    "    <link rel=\"stylesheet\" crossorigin href=\"/assets/index-a1b2c3d4.css\">\n"
    "  </head>\n  <body>\n    <div id=\"root\"></div>\n  </body>\n</html>\n";
const std::string kScript = "console.log('vespra')";
// Computed apart from the program: printf %s "console.log('vespra')" | openssl dgst -sha256 -binary | base64
const std::string kScriptHash = "'sha256-2K5xC9YenaJO4ZJSK9jl+mdpNjY2/EU89z3vO8XZH40='";
const std::string kStyle = "body{background:#111}";
const std::string kLogo = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 40 40\"/>";

std::string compress(std::string_view plain) {
  auto stream = brotli_compress(plain);
  EXPECT_TRUE(stream.has_value());
  return stream.value_or("");
}

// A page table built in the test; it owns every byte the table's views point at.
class TestPage {
 public:
  TestPage& file(std::string_view path, std::string_view plain) {
    return stream(path, compress(plain), plain.size());
  }
  TestPage& stream(std::string_view path, std::string bytes, std::size_t plain_size) {
    files_.push_back({keep(path), keep(bytes), plain_size});
    return *this;
  }
  TestPage& global_hash(std::string_view source) {
    global_.push_back({HashKind::script, keep(source)});
    return *this;
  }
  TestPage& page_hash(std::string_view page, std::string_view source) {
    page_lists_[std::string(page)].push_back({HashKind::script, keep(source)});
    return *this;
  }
  const PageTable& table() {
    per_page_.clear();
    for (const auto& [page, list] : page_lists_) per_page_.push_back({keep(page), list});
    table_ = {files_, global_, per_page_};
    return table_;
  }

 private:
  std::string_view keep(std::string_view s) { return text_.emplace_back(s); }
  std::deque<std::string> text_;  // a deque never moves what it holds
  std::vector<PageFile> files_;
  std::vector<HashSource> global_;
  std::map<std::string, std::vector<HashSource>> page_lists_;
  std::vector<PageHashes> per_page_;
  PageTable table_;
};

TestPage shipped_page() {
  TestPage page;
  page.file("/index.html", kShell)
      .file("/assets/index-a1b2c3d4.js", kScript)
      .file("/assets/index-a1b2c3d4.css", kStyle)
      .file("/logo.svg", kLogo)
      .file("/docs/index.html", "<p>docs</p>")
      .file("/guide.html", "<p>guide</p>")
      .file("/\xE2\x82\xAC.txt", "euro")
      .file("/\xEF\xBF\xBD.txt", "replaced")
      .file("/a b.txt", "space")
      .global_hash(sha256_hash_source(kScript))
      .page_hash("/docs/index.html", sha256_hash_source("alert(1)"));
  return page;
}

std::string header(const PageResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "";
}

std::map<std::string, std::vector<std::string>> directives(const std::string& policy) {
  std::map<std::string, std::vector<std::string>> out;
  for (auto& d : parse_csp(policy)) out[d.name] = d.sources;
  return out;
}

TEST(ServePage, RequestsReachTheRightFile) {
  auto page = shipped_page();
  struct Case {
    std::string uri, body, type;
  };
  const Case cases[] = {
      {"app://localhost/", kShell, "text/html"},
      {"app://localhost", kShell, "text/html"},
      {"app://localhost?x=1", kShell, "text/html"},
      {"app://localhost#top", kShell, "text/html"},
      {"app://localhost/index.html", kShell, "text/html"},
      {"app://localhost/settings", kShell, "text/html"},  // client-side routes get the shell
      {"app://localhost/runner/", kShell, "text/html"},
      {"app://localhost/prompts/42?tab=history", kShell, "text/html"},
      {"app://localhost/assets/index-a1b2c3d4.css?x#y", kStyle, "text/css"},
      {"app://localhost/assets/index-a1b2c3d4.css#y?x", kStyle, "text/css"},
      {"app://localhost/assets/index-a1b2c3d4.js", kScript, "text/javascript"},
      {"app://localhost/logo.svg/", kLogo, "image/svg+xml"},  // one trailing "/" is dropped
      {"app://localhost/logo.svg//", kShell, "text/html"},    // only one
      {"app://localhost/index", kShell, "text/html"},         // + ".html"
      {"app://localhost/guide", "<p>guide</p>", "text/html"},
      {"app://localhost/docs", "<p>docs</p>", "text/html"},  // + "/index.html"
      {"app://localhost/docs/", "<p>docs</p>", "text/html"},
      {"app://localhost/images/missing.png", kShell, "text/html"},  // no such file: the shell
      {"app://localhost/assets/", kShell, "text/html"},
      {"app://localhost/%6Cogo.svg", kLogo, "image/svg+xml"},
      {"app://localhost/assets%2Findex-a1b2c3d4.css", kStyle, "text/css"},
      {"app://localhost/a%20b.txt", "space", "text/plain"},
      {"app://localhost/%E2%82%AC.txt", "euro", "text/plain"},
      {"app://localhost/%FF.txt", "replaced", "text/plain"},  // invalid UTF-8 becomes U+FFFD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto r = serve_page(page.table(), c.uri, kConfiguredCsp);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.content_type, c.type);
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "app://localhost");
    EXPECT_EQ(header(r, "Content-Security-Policy").empty(), c.type != "text/html");
  }
}

TEST(ServePage, OtherOriginsAreNotFound) {
  auto page = shipped_page();
  for (auto uri : {"app://other/x", "app://localhost.evil/", "app://localhost:8080/", "app://user@localhost/",
                   "app://localhost@evil/", "app:///index.html", "app:/index.html", "app:localhost/",
                   "http://localhost/", "ipc://localhost/", "", "/index.html", "app://local%68ost/",
                   "app://LOCALHOST/"}) {
    SCOPED_TRACE(uri);
    auto r = serve_page(page.table(), uri, kConfiguredCsp);
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(r.headers.empty());
    EXPECT_NE(r.body, kShell);
  }
}

TEST(ServePage, HeadersComeInOrderAndOnlyHtmlHasThePolicy) {
  auto page = shipped_page();
  auto shell = serve_page(page.table(), "app://localhost/", kConfiguredCsp);
  EXPECT_THAT(shell.headers, ElementsAre(Pair("Access-Control-Allow-Origin", "app://localhost"),
                                         Pair("Content-Security-Policy", _)));

  auto logo = serve_page(page.table(), "app://localhost/logo.svg", kConfiguredCsp);
  EXPECT_THAT(logo.headers, ElementsAre(Pair("Access-Control-Allow-Origin", "app://localhost")));
}

TEST(ServePage, ServedPolicyAddsOnlyTheBundleHashToScriptSrc) {
  auto page = shipped_page();
  auto policy =
      header(serve_page(page.table(), "app://localhost/settings", kConfiguredCsp), "Content-Security-Policy");
  auto served = directives(policy);
  auto configured = directives(std::string(kConfiguredCsp));

  EXPECT_EQ(served["script-src"], (std::vector<std::string>{"'self'", kScriptHash}));
  ASSERT_EQ(served.size(), 10u);
  for (const auto& [name, sources] : configured) {
    if (name != "script-src") {
      EXPECT_EQ(served[name], sources) << name;
    }
  }
  EXPECT_NE(policy.find("; style-src 'self' 'unsafe-inline';"), std::string::npos) << policy;

  // The hash source as the browser compares it: 53 characters around the base64 digest.
  EXPECT_EQ(kScriptHash.size(), 53u);
  EXPECT_EQ(sha256_hash_source(kScript), kScriptHash);
}

TEST(ServePage, APageGetsItsOwnInlineHashesBesideTheGlobalOnes) {
  auto page = shipped_page();
  auto served = directives(
      header(serve_page(page.table(), "app://localhost/docs/", kConfiguredCsp), "Content-Security-Policy"));
  EXPECT_EQ(served["script-src"],
            (std::vector<std::string>{"'self'", kScriptHash,
                                      "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='"}));
}

TEST(ServePage, WithoutAShellTheAnswerIs500WithTheReason) {
  TestPage empty;
  auto r = serve_page(empty.table(), "app://localhost/", kConfiguredCsp);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "The page file index.html is missing or damaged in this build.");

  TestPage broken_shell;
  broken_shell.stream("/index.html", "not brotli", kShell.size()).file("/logo.svg", kLogo);
  EXPECT_EQ(serve_page(broken_shell.table(), "app://localhost/settings", kConfiguredCsp).status, 500);
  EXPECT_EQ(serve_page(broken_shell.table(), "app://localhost/logo.svg", kConfiguredCsp).body, kLogo);
}

TEST(ServePage, ADamagedFileCountsAsAbsent) {
  auto good = compress(kLogo);
  struct Case {
    std::string name, stream;
    std::size_t plain_size;
  };
  const Case cases[] = {
      {"garbage", "\x1b\xff\xff\xff garbage", kLogo.size()},
      {"truncated", good.substr(0, good.size() / 2), kLogo.size()},
      {"stray byte after the stream", good + "x", kLogo.size()},
      {"plain size too small", good, kLogo.size() - 1},
      {"plain size too large", good, kLogo.size() + 1},
      {"empty stream", "", kLogo.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPage page;
    page.file("/index.html", kShell).stream("/logo.svg", c.stream, c.plain_size);
    EXPECT_EQ(read_page_file(page.table(), "/logo.svg"), std::nullopt);
    auto r = serve_page(page.table(), "app://localhost/logo.svg", kConfiguredCsp);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kShell);
  }
}

TEST(ReadPageFile, ReturnsThePlainBytes) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  TestPage page;
  page.file("/bin.dat", binary).file("/empty.txt", "").file("/logo.svg", kLogo);
  EXPECT_EQ(read_page_file(page.table(), "/bin.dat"), binary);
  EXPECT_EQ(read_page_file(page.table(), "/empty.txt"), "");
  EXPECT_EQ(read_page_file(page.table(), "logo.svg"), kLogo);
  EXPECT_EQ(read_page_file(page.table(), "/nothing"), std::nullopt);
}

TEST(PageRequestPath, FollowsTheUriSteps) {
  const std::pair<std::string, std::string> cases[] = {
      {"app://localhost", "index.html"},
      {"app://localhost/", "index.html"},
      {"app://localhost/?a=/b", "index.html"},
      {"app://localhost/x/?a#b", "/x"},
      {"app://localhost/x#a?b", "/x"},
      {"app://localhost//", "/"},
      {"app://localhost/%2e%2e/secret", "/../secret"},  // only ever a table key, never a file name
      {"app://localhost/100%", "/100%"},                // "%" without two hex digits stays
      {"app://localhost/%zz%4", "/%zz%4"},
      {"app://localhost/%C3%A9", "/\xC3\xA9"},
      {"app://localhost/%C3", "/\xEF\xBF\xBD"},
      {"app://localhost/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is not UTF-8
      {"app://localhost/%F0%9F%98%80", "/\xF0\x9F\x98\x80"},
      {"app://localhost/%F0%9F%98", "/\xEF\xBF\xBD"},  // one U+FFFD for the cut sequence
      {"app://localhost/%00", std::string("/\0", 2)},
  };
  for (const auto& [uri, path] : cases) {
    EXPECT_EQ(page_request_path(uri), path) << uri;
  }
}

TEST(PageContentType, FollowsTheFileEnding) {
  const std::pair<std::string, std::string> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/a.js", "text/javascript"},
      {"/assets/a.mjs", "text/javascript"},
      {"/assets/a.CSS", "text/css"},
      {"/logo.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/data.json", "application/json"},
      {"/f.woff2", "font/woff2"},
      {"/robots.txt", "text/plain"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/README", "application/octet-stream"},
      {"/dir.html/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(page_content_type(path), type) << path;
}

TEST(ServePage, EachNoncePlaceholderBecomesAFreshNonceInTheTextAndPolicy) {
  std::string html = "<script nonce=\"" + std::string(kScriptNoncePlaceholder) +
                     "\">a()</script><script nonce=\"" + std::string(kScriptNoncePlaceholder) +
                     "\">b()</script>";
  TestPage page;
  page.file("/index.html", html);

  std::set<std::string> seen;
  for (int round = 0; round < 2; ++round) {
    auto r = serve_page(page.table(), "app://localhost/", kConfiguredCsp);
    EXPECT_EQ(r.body.find(kScriptNoncePlaceholder), std::string::npos);
    auto script_src = directives(header(r, "Content-Security-Policy"))["script-src"];
    ASSERT_EQ(script_src.size(), 3u);
    for (int i = 1; i <= 2; ++i) {
      auto source = script_src[i];
      ASSERT_TRUE(source.starts_with("'nonce-") && source.ends_with("'")) << source;
      auto nonce = source.substr(7, source.size() - 8);
      EXPECT_NE(r.body.find("nonce=\"" + nonce + "\""), std::string::npos) << r.body;
      seen.insert(nonce);
    }
  }
  EXPECT_EQ(seen.size(), 4u);  // fresh every time
}

// The prepared answers are the plain ones, request for request: every kind of path, other
// origins, a damaged file, a file listed twice, a table without a usable shell.
TEST(PreparedPage, AnswersExactlyAsServePage) {
  auto page = shipped_page();
  page.stream("/broken.svg", "not brotli", kLogo.size())
      .file("/twice.txt", "first")
      .file("/twice.txt", "second")
      .stream("/damaged-first.txt", "not brotli", 4)
      .file("/damaged-first.txt", "later");
  TestPage broken_shell;
  broken_shell.stream("/index.html", "not brotli", kShell.size()).file("/logo.svg", kLogo);
  TestPage empty;

  const std::string uris[] = {
      "app://localhost/", "app://localhost", "app://localhost/index.html", "app://localhost/settings",
      "app://localhost/runner/", "app://localhost/assets/index-a1b2c3d4.css?x#y",
      "app://localhost/assets/index-a1b2c3d4.js", "app://localhost/logo.svg/", "app://localhost/logo.svg//",
      "app://localhost/index", "app://localhost/guide", "app://localhost/docs", "app://localhost/docs/",
      "app://localhost/images/missing.png", "app://localhost/%E2%82%AC.txt", "app://localhost/%FF.txt",
      "app://localhost/a%20b.txt", "app://localhost/broken.svg", "app://localhost/twice.txt",
      "app://localhost/damaged-first.txt", "app://other/x", "app://localhost:8080/", "", "/index.html",
  };
  for (TestPage* p : {&page, &broken_shell, &empty}) {
    const PageTable& table = p->table();
    PreparedPage prepared(table, kConfiguredCsp);
    for (const auto& uri : uris) {
      SCOPED_TRACE(uri);
      auto plain = serve_page(table, uri, kConfiguredCsp);
      auto answer = prepared.serve(uri);
      ASSERT_NE(answer, nullptr);
      EXPECT_EQ(answer->status, plain.status);
      EXPECT_EQ(answer->content_type, plain.content_type);
      EXPECT_EQ(answer->headers, plain.headers);
      EXPECT_EQ(answer->body, plain.body);
    }
  }
  // A file with a nonce placeholder still gets fresh nonces in every answer.
  TestPage nonce_page;
  nonce_page.file("/index.html", "<script nonce=\"" + std::string(kScriptNoncePlaceholder) + "\">a()</script>");
  PreparedPage prepared(nonce_page.table(), kConfiguredCsp);
  auto first = prepared.serve("app://localhost/");
  auto second = prepared.serve("app://localhost/");
  EXPECT_EQ(first->body.find(kScriptNoncePlaceholder), std::string::npos);
  EXPECT_NE(first->body, second->body);
  EXPECT_NE(header(*first, "Content-Security-Policy"), header(*second, "Content-Security-Policy"));
}

}  // namespace
}  // namespace vespra::shell
