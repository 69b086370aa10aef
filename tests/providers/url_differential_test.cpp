// Differential test: our base-address check against Node's WHATWG `URL` over generated
// addresses, ASCII and beyond. Every verdict, every normalised result and the parsed facts must
// agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/json.h"
#include "platform/unicode.h"
#include "providers/url.h"
#include "providers/whatwg_url.h"

namespace vespra::providers {
namespace {

namespace fs = std::filesystem;

// Joins one random pick per address part, so valid and broken parts meet in many combinations,
// then damages some of the results. Entries that appear more than once in a list, such as the
// empty strings, are weights: they keep enough addresses plain for the later parts to be reached
// at all.
std::vector<std::string> generate(std::size_t count) {
  // These differ in who removes them: the URL standard strips C0 controls and spaces at both ends,
  // our trim strips white space but not \x01 or \x1f, and \x7f is stripped by neither.
  const std::vector<std::string> around = {"", "", "", " ", "\t", "\n", " \r\n ", "\x01", "\x1f", "\x7f"};
  // "1http" and "http s" cannot be schemes, because a scheme starts with a letter and holds no
  // blank. "localhost" before a colon does read as one.
  const std::vector<std::string> schemes = {"http",      "http",   "https", "HTTP",    "hTtPs", "ftp",
                                            "file",      "ws",     "foo",   "a+b-c.d", "1http", "",
                                            "localhost", "http s", "h",     "mailto"};
  // For special schemes such as http a backslash counts as a slash and the number of slashes
  // hardly matters; for others, such as foo, both change the meaning.
  const std::vector<std::string> seps = {"://",   "://",  "://", ":",     ":/", ":///",
                                         ":\\\\", ":/\\", "//",  ":////", "::", ":?"};
  // The last @ before the host ends the user information, so in "a@b@" the first one belongs to
  // the user name.
  const std::vector<std::string> userinfo = {"",  "",   "",     "",      "user@", "u:p@",
                                             "@", ":@", "a@b@", "u%40@", "user:@"};
  const std::vector<std::string> hosts = {"example.com",
                                          "EXAMPLE.com",
                                          "localhost",
                                          "127.0.0.1",
                                          "0x7f.1",
                                          "0x7F.0.0.1",
                                          "1.2.3.4.5",
                                          "256.0.0.1",
                                          "0300.0250.0.1",
                                          "4294967295",
                                          "4294967296",
                                          "0xffffffff",
                                          "0x100000000",
                                          "09",
                                          "0x",
                                          "1.2.3.",
                                          "1..2",
                                          ".",
                                          "..",
                                          "a.",
                                          ".a",
                                          "a..b",
                                          "a.1",
                                          "a.0x",
                                          "1.a",
                                          "[::1]",
                                          "[1:2:3:4:5:6:7:8]",
                                          "[::ffff:1.2.3.4]",
                                          "[1::2::3]",
                                          "[::1",
                                          "[]",
                                          "[:]",
                                          "[::]",
                                          "[0:0::1]",
                                          "[1:2:3:4:5:6:7:8:9]",
                                          "[::1.2.3.4]",
                                          "[::1.2.3]",
                                          "[::01.2.3.4]",
                                          "[1:2:3:4:5:6:1.2.3.4]",
                                          "[1:2:3:4:5:6:7:1.2.3.4]",
                                          "[g::]",
                                          "[::1]x",
                                          "[1:0:0:2::3:0]",
                                          "",
                                          "a b",
                                          "a%20b",
                                          "%41",
                                          "%2e",
                                          "a%2Eb",
                                          "%00",
                                          "%zz",
                                          "%",
                                          "xn--nxasmq6b",
                                          "xn--9ca",
                                          "XN--9CA",
                                          "a_b",
                                          "a|b",
                                          "a^b",
                                          "a<b",
                                          "a*b",
                                          "a~b",
                                          "a!b",
                                          "-a-",
                                          "a\x7f"
                                          "b",
                                          "a\x01"
                                          "b",
                                          "%C3%A9",
                                          "%ff",
                                          "%EF%BB%BF"
                                          "a",
                                          "C:",
                                          "c|",
                                          "localhost.",
                                          "LOCALHOST",
                                          // Beyond ASCII: UTS #46 mapping, bidi and joiner rules,
                                          // and the checks the URL standard turns off.
                                          "\xE2\x98\x95.com",
                                          "xn--53h.com",
                                          "-\xC3\xBC.com",
                                          "ab--\xC3\xBC.com",
                                          "\xC3\xBC-.com",
                                          "fa\xC3\x9F.de",
                                          "\xC3\x89XAMPLE.com",
                                          "exa\xC2\xADmple.com",
                                          "a\xE2\x80\x8D" "b.com",
                                          "\xEF\xBC\xA1.com",
                                          "a\xE3\x80\x82" "b",
                                          "\xD7\x90" "1.com",
                                          "a.\xD7\x90",
                                          "xn--a.com",
                                          "xn--.com",
                                          "xn--zca",
                                          "%E2%98%95.com",
                                          "\xE2\x85\xA7.com"};
  // 65535 is the highest port, and the long run of nines would overflow 64 bits if its digits were
  // added up before the range check. 80, 443 and 21 are the defaults of http, https and ftp, which
  // the parser reports as no port; "080" has the value 80.
  const std::vector<std::string> ports = {"",     "",    "",       ":",      ":80",
                                          ":443", ":0",  ":65535", ":65536", ":99999999999999999999",
                                          ":8a",  ":-1", ": 80",   ":080",   ":21"};
  // "/%2e/" is a dot segment in encoded form, "/C:/" looks like a drive letter, which matters for
  // file addresses, and "/?" ends in an empty query.
  const std::vector<std::string> paths = {"",     "",    "/",  "//",  "/v1",   "/v1/", "/v1//",
                                          "/a b", "\\x", "/.", "/..", "/%2e/", "/C:/", "/?"};
  // A bare "?" is still a query, though an empty one, and the same holds for a bare "#" and the
  // fragment below.
  const std::vector<std::string> queries = {"", "", "", "?", "?a=b", "??"};
  const std::vector<std::string> fragments = {"", "", "", "#", "#x", "##"};
  const std::string noise = "htps:/\\?#@[].%0123456789abcdefxX:|^ -_~\t";

  // The fixed seed repeats the same addresses on each run with the same build. Another standard
  // library may give others, since the distributions, unlike the engine, are not specified
  // exactly.
  std::mt19937 rng(0x7e5a);
  // The list must not be empty: size() - 1 would wrap round to the largest index.
  auto pick = [&](const std::vector<std::string>& v) -> const std::string& {
    return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
  };
  auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };

  std::vector<std::string> out;
  out.reserve(count);
  while (out.size() < count) {
    std::string s;
    // About one address in ten is noise of 1 to 24 characters.
    if (roll(10) == 0) {
      // Pure noise from the characters the parser cares about.
      int len = 1 + roll(24);
      for (int i = 0; i < len; ++i) s += noise[roll(static_cast<int>(noise.size()))];
    } else {
      // C++ leaves the order in which these picks are evaluated open, so another compiler may draw
      // different parts from the same seed. Their places in the address stay the same.
      s = pick(around) + pick(schemes) + pick(seps) + pick(userinfo) + pick(hosts) + pick(ports) +
          pick(paths) + pick(queries) + pick(fragments) + pick(around);
    }
    // Hosts with right-to-left letters and A-labels stay as written: Node's URL applies neither
    // the bidi rule nor the A-label round trip that UTS #46 asks for, so mutating them would only
    // find those gaps of the oracle (our parser follows the standard there).
    const bool keep = s.find("xn--") != std::string::npos || s.find("XN--") != std::string::npos ||
                      s.find('\xD7') != std::string::npos;
    // About a third of the other addresses get one to three edits. The check for an empty string
    // comes first because deletions can use up a short address, and size() - 1 would then wrap.
    for (int m = !keep && roll(3) == 0 ? 1 + roll(3) : 0; m > 0 && !s.empty(); --m) {
      // The position counts bytes, not characters, so an edit can split a multi-byte letter.
      std::size_t at = std::uniform_int_distribution<std::size_t>(0, s.size() - 1)(rng);
      switch (roll(3)) {
        case 0:
          s.insert(at, 1, noise[roll(static_cast<int>(noise.size()))]);
          break;
        case 1:
          s.erase(at, 1);
          break;
        default:
          s.insert(at, 1, s[at]);
          break;
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Puts our verdict into the JSON form that is compared with Node's answer. The kind of error is
// read from the end of its sentence, since the sentence begins with the address itself. Changing
// that wording in the URL check means changing it here too.
Json ours(const std::string& typed) {
  Json j = Json::object();
  auto checked = validate_base_url(typed);
  if (checked) {
    j["verdict"] = "ok";
    j["result"] = *checked;
  } else if (checked.error().ends_with(" is not a valid URL")) {
    // An address that does not parse has no facts, so the answer ends here. The other two refusals
    // concern addresses that did parse, and their facts are compared as well.
    j["verdict"] = "invalid";
    return j;
  } else if (checked.error().ends_with(" must be an http:// or https:// URL")) {
    j["verdict"] = "scheme";
  } else {
    // Any other sentence lands here, so a new kind of refusal needs its own branch above.
    j["verdict"] = "query";
  }
  // Trimmed here because the check trims what was typed before judging it; both must look at the
  // same text.
  auto facts = whatwg::parse_absolute_url(unicode::trim(typed));
  if (!facts) {
    // Recorded in the answer instead of thrown, so the run goes on and the comparison can name the
    // address.
    j["facts"] = "parser failed although the check passed it";
    return j;
  }
  // A missing host becomes null, which keeps mailto:x apart from an address whose host is empty.
  // The port is text, empty when absent, as in the port property of a JavaScript URL.
  j["facts"] = Json{{"scheme", facts->scheme},
                    {"host", facts->host ? Json(*facts->host) : Json(nullptr)},
                    {"port", facts->port ? std::to_string(*facts->port) : std::string()},
                    {"query", facts->has_query},
                    {"fragment", facts->has_fragment}};
  return j;
}

// What url_differential.mjs answers for each input; `mode` chooses what it judges.
Json node_answers(const std::vector<std::string>& inputs, const std::string& mode) {
  // The script is looked up beside this source file, through the path the compiler was given.
  const fs::path script = fs::path(__FILE__).parent_path() / "url_differential.mjs";
  if (!fs::exists(script)) throw std::runtime_error("missing " + script.string());
  // The process id gives test processes running at the same time separate directories.
  const fs::path dir = fs::temp_directory_path() / ("vespra-url-diff-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // The inner block closes the stream, which writes out its buffer, before node opens the file.
    std::ofstream in(dir / "in.json", std::ios::binary);
    in << dump_json(Json(inputs));
  }
  // Quoting keeps blanks in the paths from splitting the arguments. The mode goes in unquoted, so
  // it has to be a plain word.
  const std::string cmd = "node '" + script.string() + "' " + mode + " < '" + (dir / "in.json").string() +
                          "' > '" + (dir / "out.json").string() + "'";
  // Stopping on a non-zero status keeps half-written output from being parsed as answers.
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
  std::ifstream out(dir / "out.json", std::ios::binary);
  std::stringstream text;
  // All output is read into memory before the directory is deleted on the next line.
  text << out.rdbuf();
  fs::remove_all(dir);
  return Json::parse(text.str());
}

// Compares our answers with Node's for every input; names the first 20 that differ.
template <class Ours>
void expect_agreement(const std::vector<std::string>& inputs, const std::string& mode, Ours ours) {
  // One node process answers the whole batch, and answers are matched to inputs by position alone.
  const Json node = node_answers(inputs, mode);
  // This has to be fatal: with fewer answers than inputs, the loop below would read past the end
  // of node.
  ASSERT_EQ(node.size(), inputs.size());
  int mismatches = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    Json mine = ours(inputs[i]);
    // The counter only moves when the answers differ, and it keeps moving after the twentieth, so
    // the total checked at the end is exact although just 20 are printed.
    if (mine != node[i] && ++mismatches <= 20) {
      ADD_FAILURE() << "input " << dump_json(Json(inputs[i])) << "\n  ours: " << dump_json(mine)
                    << "\n  node: " << dump_json(node[i]);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The shell reports a non-zero status when it cannot find node, so no separate search of the path
// is needed.
bool has_node() {
  return std::system("node --version > /dev/null 2>&1") == 0;
}

TEST(UrlDifferential, AgreesWithNodeUrlOnGeneratedAddresses) {
  if (!has_node()) GTEST_SKIP() << "node is not installed";
  // Each of the 20000 addresses is judged on verdict, result and facts at once, because the two
  // JSON values are compared whole.
  expect_agreement(generate(20000), "addresses", ours);
}

// Request targets as the sign-in's loopback listener reads them: dot segments in their encoded
// forms, backslashes, encoded letters, characters the standard encodes, queries and fragments.
std::vector<std::string> generate_targets(std::size_t count) {
  // ".%2e", "%2e." and "%2E%2e" all mean ".." and remove the segment before them, while
  // "%2e%2e%2e" is three dots and an ordinary name. "c%61llback" spells callback, but the standard
  // leaves such an escape in the path undecoded.
  const std::vector<std::string> segments = {
      "callback", "callback", "callback", "c%61llback", "CALLBACK", "x",  ".",   "..",     "%2e", "%2E",
      ".%2e",     "%2e.",     "%2E%2e",   "...",        "%2e%2e%2e", "",  "a b", "\xC3\xA4", "%",   "%zz",
      "{}",       "^",        "`",        "'",          "\"",         "<>", "|",   "\x01",     "\xff", "~",
      "@",        ":",        ";",        "=",          "[",         "]"};
  // A backslash separates segments just as a slash does under http, and the doubled forms leave an
  // empty segment between them.
  const std::vector<std::string> separators = {"/", "/", "/", "/", "\\", "//", "/\\"};
  // One entry brings its own "#frag", so whatever fragment is added after it only lengthens that
  // one.
  const std::vector<std::string> queries = {"",
                                            "",
                                            "?",
                                            "?code=a+b%2Bc&state=s",
                                            "?state=x&state=y",
                                            "?a b=c d",
                                            "?\"'<>`#frag",
                                            "?%zz&=&&k",
                                            "?\xC3\xA4=\xff",
                                            "?x\x01y{}|^"};
  // In "#?q" the question mark comes after the hash, so it belongs to the fragment and starts no
  // query.
  const std::vector<std::string> fragments = {"", "", "#", "#a b", "#\"<>`", "#?q"};
  std::mt19937 rng(0xca11);
  auto pick = [&](const std::vector<std::string>& v) -> const std::string& {
    return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
  };
  std::vector<std::string> out;
  out.reserve(count);
  while (out.size() < count) {
    std::string target;
    const int depth = std::uniform_int_distribution<int>(1, 4)(rng);
    // The separator goes first, so a target starts with a slash or backslash and cannot run into
    // the host put before it in ours_target.
    for (int i = 0; i < depth; ++i) target += pick(separators) + pick(segments);
    out.push_back(target + pick(queries) + pick(fragments));
  }
  return out;
}

Json ours_target(const std::string& target) {
  // A bare target is not an absolute address, so a fixed scheme and host go in front; only path
  // and query are compared, so neither shows up in the answer.
  auto url = whatwg::parse_absolute_url("http://127.0.0.1" + target);
  if (!url) return "invalid";
  // A null query means there was no question mark at all, while a bare "?" gives an empty string.
  return Json{{"path", url->path}, {"query", url->has_query ? Json(url->query) : Json(nullptr)}};
}

TEST(UrlDifferential, PathAndQueryOfRequestTargetsAgreeWithNodeUrl) {
  if (!has_node()) GTEST_SKIP() << "node is not installed";
  // Compared in "targets" mode, so that Node's answers have the shape ours_target builds.
  expect_agreement(generate_targets(5000), "targets", ours_target);
}

}  // namespace
}  // namespace vespra::providers
