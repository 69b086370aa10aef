/*
 * Checks how an update manifest is read and how versions are ordered, by comparing visible results
 * with tables of expected ones. Bodies built by manifest() or written out as raw JSON go through
 * outcome(), which folds the nested result of read_manifest into one string, so a row needs just
 * an input and a text. The running version and the platform key are fixed for the whole file, so a
 * verdict depends on the body and the address policy alone. The last test leaves manifests aside
 * and compares parsed versions pair by pair.
 */
#include "updates/manifest.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace vespra::updates {
namespace {

// Dereferenced during static initialisation, before a test can report anything, so this text has
// to parse. Changing it shifts the line between "newer" and "none" in the tables below.
const SemVer kRunning = *parse_semver("0.7.0");
constexpr std::string_view kPlatformKey = "linux-x86_64";

// The version is Json, not a string, so a test can pass a number or null. An empty platforms value
// is replaced by one default entry, which is why the tests for missing or empty platforms write
// their bodies by hand.
std::string manifest(const Json& version, Json platforms = Json::object()) {
  if (platforms.empty())
    platforms = {{"linux-x86_64", {{"url", "https://releases.example/v.gz"}, {"signature", "c2ln"}}}};
  return Json{{"version", version},
              {"notes", "Fixes"},
              {"pub_date", "2026-03-01T10:00:00Z"},
              {"platforms", platforms}}
      .dump();
}

// "newer <version>", "none", or the failure's sentence.
std::string outcome(std::string_view body, AddressPolicy policy = {}) {
  // The result has two layers: a failure, or a success that may hold no release. The failure has
  // to be ruled out first, because *r can be read only on success.
  auto r = read_manifest(body, kRunning, kPlatformKey, policy);
  if (!r) return sentence(r.error());
  return *r ? "newer " + (*r)->version : "none";
}

TEST(Manifest, VersionsAgainstTheRunningOne) {
  struct Case {
    Json version;
    std::string expected;
  };
  // Precedence decides, not the text: 0.8.0-beta.1 beats 0.7.0 through its higher core, while
  // 0.7.0-rc.1 comes before 0.7.0. Build metadata doesn't count, so 0.7.0+build.5 equals the
  // running version, yet 0.7.1+build.5 keeps its suffix when reported. A lower-case "v" is
  // accepted and dropped; the number and null fail earlier, as missing version text.
  const Case cases[] = {
      {"0.8.0", "newer 0.8.0"},
      {"0.7.1", "newer 0.7.1"},
      {"1.0.0", "newer 1.0.0"},
      {"0.7.0", "none"},
      {"0.6.9", "none"},
      {"0.0.1", "none"},
      {"0.8.0-beta.1", "newer 0.8.0-beta.1"},
      {"0.7.0-rc.1", "none"},
      {"0.7.0+build.5", "none"},
      {"0.7.1+build.5", "newer 0.7.1+build.5"},
      {"v0.8.0", "newer 0.8.0"},
      {"v0.7.0", "none"},
      {"0.8", "The update manifest can't be read: \"0.8\" isn't a semantic version"},
      {"V0.8.0", "The update manifest can't be read: \"V0.8.0\" isn't a semantic version"},
      {"0.08.0", "The update manifest can't be read: \"0.08.0\" isn't a semantic version"},
      {"0.8.0-", "The update manifest can't be read: \"0.8.0-\" isn't a semantic version"},
      {"0.8.0-01", "The update manifest can't be read: \"0.8.0-01\" isn't a semantic version"},
      {" 0.8.0", "The update manifest can't be read: \" 0.8.0\" isn't a semantic version"},
      {"", "The update manifest can't be read: \"\" isn't a semantic version"},
      {8, "The update manifest can't be read: it has no \"version\" text"},
      {nullptr, "The update manifest can't be read: it has no \"version\" text"},
  };
  for (const auto& c : cases) {
    // The dumped form keeps the quotes, so a failing row with a leading space or a null can be
    // told from its neighbours.
    SCOPED_TRACE(c.version.dump());
    EXPECT_EQ(outcome(manifest(c.version)), c.expected);
  }
}

TEST(Manifest, NewerVersionCarriesItsEntryNotesAndDate) {
  auto r = read_manifest(manifest("0.8.0"), kRunning, kPlatformKey, {});
  // Both layers are asserted: r alone also holds when nothing is newer, and the lines below would
  // then read an empty optional.
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->url, "https://releases.example/v.gz");
  EXPECT_EQ((*r)->signature, "c2ln");
  EXPECT_EQ((*r)->notes, "Fixes");
  EXPECT_EQ((*r)->pub_date, "2026-03-01T10:00:00Z");
  // Written by hand because manifest() always adds notes and a date. Left out, they must come back
  // as nullopt, not as empty strings.
  auto bare = read_manifest(
      R"({"version":"0.8.0","platforms":{"linux-x86_64":{"url":"https://a/b","signature":"s"}}})", kRunning,
      kPlatformKey, {});
  ASSERT_TRUE(bare && *bare);
  EXPECT_EQ((*bare)->notes, std::nullopt);
  EXPECT_EQ((*bare)->pub_date, std::nullopt);
}

TEST(Manifest, EntriesAndAddresses) {
  // Keeps the platform and signature fixed, so the address is the one thing that differs between
  // the rows using it.
  const auto entry = [](Json url) { return Json{{"linux-x86_64", {{"url", url}, {"signature", "c2ln"}}}}; };
  const std::string no_download = "The update manifest has no download for linux-x86_64.";
  struct Case {
    std::string body;
    std::string expected;
    AddressPolicy policy = {};
  };
  const Case cases[] = {
      {manifest("0.8.0", {{"linux-aarch64", {{"url", "https://a/b"}, {"signature", "s"}}}}), no_download},
      {R"({"version":"0.8.0"})", no_download},
      {R"({"version":"0.8.0","platforms":{}})", no_download},
      // Nothing newer: no entry needed.
      {R"({"version":"0.7.0"})", "none"},
      {R"({"version":"0.8.0","platforms":[]})",
       "The update manifest can't be read: \"platforms\" isn't an object"},
      {R"({"version":"0.8.0","platforms":{"linux-x86_64":{"url":"https://a/b"}}})",
       "The update manifest can't be read: the entry for linux-x86_64 needs a \"url\" and a \"signature\""},
      {R"({"version":"0.8.0","platforms":{"linux-x86_64":"https://a/b"}})",
       "The update manifest can't be read: the entry for linux-x86_64 needs a \"url\" and a \"signature\""},
      {manifest("0.8.0", entry("http://releases.example/v.gz")),
       "Update addresses must use https: http://releases.example/v.gz"},
      {manifest("0.8.0", entry("http://127.0.0.1:8080/v.gz")),
       "Update addresses must use https: http://127.0.0.1:8080/v.gz"},
      // A test build's fake on the loopback address, and only there.
      {manifest("0.8.0", entry("http://127.0.0.1:8080/v.gz")), "newer 0.8.0", {.loopback_http = true}},
      {manifest("0.8.0", entry("http://localhost:8080/v.gz")),
       "Update addresses must use https: http://localhost:8080/v.gz",
       {.loopback_http = true}},
      {manifest("0.8.0", entry("ftp://releases.example/v.gz")),
       "Update addresses must use https: ftp://releases.example/v.gz"},
      {manifest("0.8.0", entry("releases.example/v.gz")),
       "Update addresses must use https: releases.example/v.gz"},
      {manifest("0.8.0", entry("HTTPS://releases.example/v.gz")), "newer 0.8.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(outcome(c.body, c.policy), c.expected);
  }
}

TEST(Manifest, NotAJsonObject) {
  for (std::string_view body : {"", "<html>", "[]", "\"0.8.0\"", "{\"version\":\"0.8.0\"", "null"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(outcome(body), "The update manifest can't be read: it isn't a JSON object");
  }
}

TEST(SemVer, PrecedenceFollowsTheStandardsExample) {
  // Strictly ascending, so an index can stand for its version; a new entry must go in its sorted
  // place. The steps cover a longer pre-release after its prefix, numbers before words (alpha.1 <
  // alpha.beta), numbers by value (beta.2 < beta.11) and the largest 64-bit major version.
  const char* ordered[] = {"1.0.0-alpha",
                           "1.0.0-alpha.1",
                           "1.0.0-alpha.beta",
                           "1.0.0-beta",
                           "1.0.0-beta.2",
                           "1.0.0-beta.11",
                           "1.0.0-rc.1",
                           "1.0.0",
                           "1.0.1",
                           "1.1.0",
                           "2.0.0",
                           "10.0.0",
                           "18446744073709551615.0.0"};
  // Runs all 13 x 13 pairs, so both directions are checked and each version is also compared with
  // itself, where i <=> j is equal.
  for (std::size_t i = 0; i < std::size(ordered); ++i) {
    for (std::size_t j = 0; j < std::size(ordered); ++j) {
      auto a = parse_semver(ordered[i]);
      auto b = parse_semver(ordered[j]);
      ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[j];
      EXPECT_EQ(compare(*a, *b), i <=> j) << ordered[i] << " vs " << ordered[j];
    }
  }
  // The first pre-release number doesn't fit in 64 bits but must still parse and rank above 100. A
  // core number has no such freedom: the major version below is one past the 64-bit maximum and is
  // refused.
  EXPECT_EQ(compare(*parse_semver("1.0.0-99999999999999999999999"), *parse_semver("1.0.0-100")),
            std::strong_ordering::greater);
  EXPECT_FALSE(parse_semver("18446744073709551616.0.0"));
}

}  // namespace
}  // namespace vespra::updates
