/*
 * Checks which addresses a UrlScope allows to be opened and the exact text of each refusal.
 * from_rules builds the scope from allow and deny entries; refusal() then answers nullopt for an
 * address that may be opened and the message otherwise, while allows() gives a plain yes or no.
 * The first test takes its rules from the application's access list, the second from rules written
 * on the spot.
 */
#include "plugins/opener/url_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vespra::plugins::opener {
namespace {

struct OpenCase {
  // A std::string rather than a C string, because one case holds a NUL byte that would cut a C
  // string short.
  std::string url;
  // The program asked to open the address; the configured rules refuse a named program even for an
  // address they would otherwise allow.
  std::optional<std::string> with;
  std::optional<std::string> refusal;
};

TEST(OpenUrlScope, TheConfiguredPatternsOpenWebMailAndPhoneLinksOnly) {
  // Changing the "opener" scope in the access list can change these results; at() throws when that
  // scope is missing.
  const UrlScope scope = UrlScope::from_rules(shell::build_access_list().global_scopes.at("opener"));
  // The lengths keep the NUL inside the strings: "tel:1" and the NUL make 6 bytes, and the 24 of
  // "Not allowed to open url " bring the message to 30. Control characters beyond ASCII count too:
  // C2 85 encodes U+0085 and is refused, while C2 A0, a no-break space, passes.
  const std::vector<OpenCase> cases = {
      {"https://vespra.holvik.com/p/abcDEF1234", std::nullopt, std::nullopt},
      {"https://example.com/a/b/c?d=e#f", std::nullopt, std::nullopt},
      {"http://example.com", std::nullopt, std::nullopt},
      {"mailto:someone@example.com", std::nullopt, std::nullopt},
      {"tel:+4712345678", std::nullopt, std::nullopt},
      {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
      {"HTTPS://example.com", std::nullopt, "Not allowed to open url HTTPS://example.com"},
      {"Https://example.com", std::nullopt, "Not allowed to open url Https://example.com"},
      {"MAILTO:someone@example.com", std::nullopt, "Not allowed to open url MAILTO:someone@example.com"},
      {"https:example.com", std::nullopt, "Not allowed to open url https:example.com"},
      {" https://example.com", std::nullopt, "Not allowed to open url  https://example.com"},
      {"javascript:alert(1)", std::nullopt, "Not allowed to open url javascript:alert(1)"},
      {"vespra://p/abcDEF1234", std::nullopt, "Not allowed to open url vespra://p/abcDEF1234"},
      {"https://example.com", "firefox", "Not allowed to open url https://example.com with firefox"},
      {"mailto:a@example.com", "thunderbird",
       "Not allowed to open url mailto:a@example.com with thunderbird"},
      // Control characters match "*" but have no place in an address.
      {"https://example.com/\nx", std::nullopt, "Not allowed to open url https://example.com/\nx"},
      {"https://example.com/a\r\nb", std::nullopt, "Not allowed to open url https://example.com/a\r\nb"},
      {"mailto:a@example.com\t", std::nullopt, "Not allowed to open url mailto:a@example.com\t"},
      {std::string("tel:1\0", 6), std::nullopt, std::string("Not allowed to open url tel:1\0", 30)},
      {"https://example.com/\x7F", std::nullopt, "Not allowed to open url https://example.com/\x7F"},
      {"https://example.com/\xC2\x85", std::nullopt, "Not allowed to open url https://example.com/\xC2\x85"},
      {"https://example.com/\xC2\xA0x\xC3\xA9", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The view borrows the text from the case, which outlives the call.
    std::optional<std::string_view> with;
    if (c.with) with = *c.with;
    EXPECT_EQ(scope.refusal(c.url, with), c.refusal) << "url: " << c.url;
  }
}

TEST(OpenUrlScope, ADenyPatternWinsAndEntriesWithoutAUrlAreNoRules) {
  shell::ScopeRules rules;
  rules.allow = {Json{{"url", "https://*"}}, Json{{"path", "*"}}, Json("https://*")};
  rules.deny = {Json{{"url", "https://blocked.example/*"}}};
  const UrlScope scope = UrlScope::from_rules(rules);
  EXPECT_TRUE(scope.allows("https://example.com/x"));
  EXPECT_FALSE(scope.allows("https://blocked.example/x"));
  // No deny pattern matches this one; it is refused because nothing allows it.
  EXPECT_FALSE(scope.allows("file:///x"));
}

}  // namespace
}  // namespace vespra::plugins::opener
