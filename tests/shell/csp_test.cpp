/*
 * Covers the content security policy from configured text to served text. Parsing splits it into
 * named directives with their sources, rendering joins them again, and the served form adds
 * 'self', nonces and script hashes to script-src while leaving the other directives' sources
 * alone.
 */
#include "shell/csp.h"

#include <gtest/gtest.h>

namespace vespra::shell {
namespace {

const std::string kHashA = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
const std::string kHashB = "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='";

TEST(Csp, ConfiguredPolicyHasTenDirectivesInOrder) {
  auto directives = parse_csp(kConfiguredCsp);
  std::vector<std::string> names;
  for (const auto& d : directives) names.push_back(d.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"default-src", "script-src", "style-src", "img-src", "font-src",
                                      "connect-src", "object-src", "base-uri", "form-action", "frame-src"}));
  // Index 5 is connect-src in the order checked just above, so the two checks have to change
  // together.
  EXPECT_EQ(directives[5].sources, std::vector<std::string>{"ipc:"});
  // Parsing and rendering must give back the configured text exactly, or serving it with nothing
  // to add would alter it.
  EXPECT_EQ(render_csp(directives), kConfiguredCsp);
}

TEST(Csp, ServedPolicyExtendsOnlyScriptSrc) {
  struct Case {
    std::string name, configured;
    std::vector<HashSource> hashes;
    std::vector<std::string> nonces;
    std::string served;
  };
  // Additions go after the sources already there and skip those present. In the case with nonces,
  // kHashB is already in the policy and kHashA is passed twice, so the result gains 'nonce-12',
  // 'nonce-34' and a single kHashA. A missing script-src is appended at the end, starting with
  // 'self'.
  const std::vector<Case> cases = {
      {"nothing to add", std::string(kConfiguredCsp), {}, {}, std::string(kConfiguredCsp)},
      {"bundle hash",
       "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'",
       {{HashKind::script, kHashA}},
       {},
       "default-src 'self'; script-src 'self' " + kHashA + "; style-src 'self' 'unsafe-inline'"},
      {"'self' added when missing",
       "script-src https://cdn.example; object-src 'none'",
       {},
       {},
       "script-src https://cdn.example 'self'; object-src 'none'"},
      {"'self' in any case is not repeated", "script-src 'SELF'", {}, {}, "script-src 'SELF'"},
      {"script-src added when absent",
       "default-src 'self'",
       {{HashKind::script, kHashA}},
       {},
       "default-src 'self'; script-src 'self' " + kHashA},
      {"nonces, then hashes, none twice",
       "script-src 'self' " + kHashB,
       {{HashKind::script, kHashA}, {HashKind::script, kHashB}, {HashKind::script, kHashA}},
       {"12", "34"},
       "script-src 'self' " + kHashB + " 'nonce-12' 'nonce-34' " + kHashA},
      {"style hashes leave style-src as written",
       "style-src 'self' 'unsafe-inline'",
       {{HashKind::style, kHashA}},
       {"12"},
       "style-src 'self' 'unsafe-inline'; script-src 'self' 'nonce-12'"},
      {"the first of repeated directives is extended",
       "script-src 'self'; script-src 'none'",
       {{HashKind::script, kHashA}},
       {},
       "script-src 'self' " + kHashA + "; script-src 'none'"},
      {"loose spacing and empty directives",
       " ;default-src\t 'self' ;; upgrade-insecure-requests;",
       {},
       {},
       "default-src 'self'; upgrade-insecure-requests; script-src 'self'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(served_csp(c.configured, c.hashes, c.nonces), c.served) << c.name;
  }
}

}  // namespace
}  // namespace vespra::shell
