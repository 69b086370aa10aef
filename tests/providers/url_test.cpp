#include <gtest/gtest.h>

#include <string>

#include "platform/unicode.h"
#include "providers/url.h"
#include "providers/whatwg_url.h"

namespace vespra::providers {
namespace {

struct Case {
  std::string typed;
  std::string expected;  // the normalised address, or the whole error sentence
  bool ok;
};

Case ok(std::string typed, std::string result) {
  return {std::move(typed), std::move(result), true};
}
Case fails(std::string typed, std::string sentence) {
  return {std::move(typed), std::move(sentence), false};
}

TEST(WithoutUserInfo, LeavesOutOnlyTheUserInformation) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://user:pw@host.example/base", "https://host.example/base"},
      {"http://u:p@ss@host.example:8080?x=a@b", "http://host.example:8080?x=a@b"},
      {"HTTP:u:p@host.example", "HTTP:host.example"},
      {"http://host.example/a@b", "http://host.example/a@b"},
      {"http://host.example#a@b", "http://host.example#a@b"},
      {"http://@host.example", "http://host.example"},
      {"mailto:me@example.com", "mailto:me@example.com"},
      {"localhost:11434", "localhost:11434"},
      {"custom://k@h/p", "custom://h/p"},
      {"no address at all", "no address at all"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(without_user_info(in), out) << in;
}

TEST(ValidateBaseUrl, CaseTable) {
  const Case cases[] = {
      ok("http://localhost:11434", "http://localhost:11434"),
      // Blanks of every kind around the address, and trailing slashes, go; nothing else changes.
      ok("  http://localhost:11434/  ", "http://localhost:11434"),
      ok("\u00A0https://api.example.com//\u3000", "https://api.example.com"),
      ok("\t\u2003http://a.example/v1///\r\n", "http://a.example/v1"),
      ok("HTTP://Example.COM/V1/", "HTTP://Example.COM/V1"),
      ok("https://user:pw@host.example/base/", "https://user:pw@host.example/base"),
      ok("http:example.com", "http:example.com"),
      ok("http://127.0.0.1:11434/", "http://127.0.0.1:11434"),
      ok("http://[::1]:11434", "http://[::1]:11434"),
      ok("http://[::ffff:127.0.0.1]/", "http://[::ffff:127.0.0.1]"),
      ok("http://0x7f.1:8080", "http://0x7f.1:8080"),
      ok("http://a.example:65535", "http://a.example:65535"),
      ok("http://a.example:0", "http://a.example:0"),
      ok("http://münchen.de/", "http://münchen.de"),
      ok("http://%41.example", "http://%41.example"),
      // No scheme: a host and port reads as scheme "localhost"; a leading digit is no scheme at all.
      fails("localhost:11434", "\"localhost:11434\" must be an http:// or https:// URL"),
      fails("127.0.0.1:11434", "\"127.0.0.1:11434\" is not a valid URL"),
      fails("api.example.com", "\"api.example.com\" is not a valid URL"),
      fails("  ftp://files.example  ", "\"ftp://files.example\" must be an http:// or https:// URL"),
      fails("file:///srv/models", "\"file:///srv/models\" must be an http:// or https:// URL"),
      fails("mailto:me@example.com", "\"mailto:me@example.com\" must be an http:// or https:// URL"),
      fails("http://", "\"http://\" is not a valid URL"),
      fails("https:///", "\"https:///\" is not a valid URL"),
      fails("", "\"\" is not a valid URL"),
      fails(" \u00A0 ", "\"\" is not a valid URL"),
      fails("http://a.example:65536", "\"http://a.example:65536\" is not a valid URL"),
      fails("http://a.example:80a", "\"http://a.example:80a\" is not a valid URL"),
      fails("http://[::1", "\"http://[::1\" is not a valid URL"),
      fails("http://[1::2::3]/", "\"http://[1::2::3]/\" is not a valid URL"),
      fails("http://256.0.0.1", "\"http://256.0.0.1\" is not a valid URL"),
      fails("http://exa mple.com", "\"http://exa mple.com\" is not a valid URL"),
      fails("http://a^b.example", "\"http://a^b.example\" is not a valid URL"),
      fails("http://a.example\u00A0/", "\"http://a.example\u00A0/\" is not a valid URL"),
      fails("http://user@/", "\"http:///\" is not a valid URL"),
      // A query or fragment, even an empty one, is refused; the message keeps the slashes.
      fails("http://localhost:11434/?", "\"http://localhost:11434/?\" must not have a query or fragment"),
      fails("http://localhost:11434#", "\"http://localhost:11434#\" must not have a query or fragment"),
      fails(" https://a.example/v1?key=1 ",
            "\"https://a.example/v1?key=1\" must not have a query or fragment"),
      fails("https://a.example/#top", "\"https://a.example/#top\" must not have a query or fragment"),
      // A sentence never shows the user information of an address.
      fails("https://user:pw@a.example/v1?k=1",
            "\"https://a.example/v1?k=1\" must not have a query or fragment"),
      fails("http://user:pw@exa mple.com", "\"http://exa mple.com\" is not a valid URL"),
      fails("http:\\\\u:p@a.example:99999/", "\"http:\\\\a.example:99999/\" is not a valid URL"),
      fails("ftp://u:p@files.example", "\"ftp://files.example\" must be an http:// or https:// URL"),
      fails("foo://u:p@x.example", "\"foo://x.example\" must be an http:// or https:// URL"),
  };
  for (const Case& c : cases) {
    auto got = validate_base_url(c.typed);
    if (c.ok) {
      ASSERT_TRUE(got.has_value()) << c.typed << " → " << got.error();
      EXPECT_EQ(*got, c.expected) << c.typed;
    } else {
      ASSERT_FALSE(got.has_value()) << c.typed << " → " << *got;
      EXPECT_EQ(got.error(), c.expected) << c.typed;
    }
  }
}

// Host parsing beyond ASCII: UTS #46 mapping and Punycode, IPv4 number forms, IPv6 compression.
TEST(WhatwgUrl, HostsAsTheStandardSerialisesThem) {
  std::string long_label;  // 70 letters: past DNS's 63, which the standard doesn't check
  for (int i = 0; i < 70; ++i) long_label += "ü";
  const std::pair<std::string, std::string> cases[] = {
      {"http://münchen.de/", "xn--mnchen-3ya.de"},
      {"http://mu\u0308nchen.de", "xn--mnchen-3ya.de"},  // normalised to NFC first
      {"http://ＡＢ.com", "ab.com"},
      {"http://%EF%BC%A1.com", "a.com"},
      {"http://a\uFF0Eb", "a.b"},
      {"http://faß.de", "xn--fa-hia.de"},
      {"http://a\u200Bb.com", "ab.com"},
      {"http://EXAMPLE.com.", "example.com."},
      {"http://0x7f.1", "127.0.0.1"},
      {"http://0300.0250.0.1", "192.168.0.1"},
      {"http://4294967295", "255.255.255.255"},
      {"http://0x", "0.0.0.0"},
      {"http://[0:0::1]", "[::1]"},
      {"http://[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
      {"http://[::ffff:1.2.3.4]", "[::ffff:102:304]"},
      {"foo://Op\x01"
       "aque%zz",
       "Op%01aque%zz"},
      {"file://localhost/etc", ""},
      // The standard turns off the hyphen and DNS-length checks and allows symbols.
      {"http://☕.com", "xn--53h.com"},
      {"http://xn--53h.com", "xn--53h.com"},
      {"http://-ü.com", "xn----eha.com"},
      {"http://ab--ü.com", "xn--ab---3ra.com"},
      {"http://" + long_label + ".com",
       "xn--tdaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com"},
  };
  for (const auto& [input, host] : cases) {
    auto url = whatwg::parse_absolute_url(input);
    ASSERT_TRUE(url.has_value()) << input;
    ASSERT_TRUE(url->host.has_value()) << input;
    EXPECT_EQ(*url->host, host) << input;
  }
  for (const char* refused : {"http://%EF%BC%85", "http://a%00b", "http://%ff", "http://é%00", "http://xn--a",
                              "http://a.1.2", "http://09", "http://1.2.3.4.5", "http://\u00AD",
                              // Bidi rule: a right-to-left label can't start with a digit or mix in
                              // left-to-right letters; a joiner needs its context.
                              "http://1א.com", "http://aא.com", "http://a\u200Db.com"}) {
    EXPECT_FALSE(whatwg::parse_absolute_url(refused).has_value()) << refused;
  }
}

// Addresses, keys, names and endpoint keys are all trimmed by the Unicode White_Space property.
TEST(UnicodeTrim, WhiteSpacePropertyOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {" \t\n\v\f\r x \r\n", "x"},
      {"\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000x y\u2003", "x y"},
      // Not white space: zero-width space, BOM, Mongolian vowel separator, C0 controls.
      {"\u200Bx\uFEFF", "\u200Bx\uFEFF"},
      {"\u180Ex\x01", "\u180Ex\x01"},
      // Bytes that are not UTF-8 are kept, and trimming stops at them.
      {" \xff \xc2", "\xff \xc2"},
      {"\xa0 x", "\xa0 x"},
      {"\u00A0\u3000 ", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(unicode::trim(in), out) << in;
}

}  // namespace
}  // namespace vespra::providers
