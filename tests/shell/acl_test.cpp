/*
 * Checks the access list that decides which commands a page may call. The first test looks at the
 * built list itself, the second sends calls through a test application with a chosen origin and
 * window and compares the refusals, and the last covers the wildcard matching of patterns like
 * those in the opener scope.
 */
#include <gtest/gtest.h>

#include "shell/acl.h"
#include "support/test_app.h"

namespace vespra::shell {
namespace {

TEST(AccessList, HoldsTheGrantsOfWindowMain) {
  CommandAccessList acl = build_access_list();
  // An exact count makes any grant added or removed show up here, so this number changes together
  // with the list.
  EXPECT_EQ(acl.allowed.size(), 105u);
  EXPECT_TRUE(acl.denied.empty());
  EXPECT_FALSE(acl.app_permissions);
  // Asserted, not just expected, because at() on the next line throws when the key is missing. The
  // size check below guards the indexing in the same way.
  ASSERT_EQ(acl.global_scopes.count("opener"), 1u);
  const auto& allow = acl.global_scopes.at("opener").allow;
  ASSERT_EQ(allow.size(), 4u);
  EXPECT_EQ(allow[0], (Json{{"url", "mailto:*"}}));
  EXPECT_EQ(allow[3], (Json{{"url", "https://*"}}));
}

TEST(AccessList, RequestCheck) {
  testing::TestApp t;
  const Origin local{};
  const Origin remote{false, "https://evil.example/"};
  struct Case {
    std::string name;
    Origin origin;
    std::string window;
    std::string error;  // empty: passes the list (its own answer is checked elsewhere)
  };
  // The sentence tells how far a call got. "not allowed by ACL" means the list refused it, which
  // also happens to a granted command from another window or a remote origin. "not found" means
  // the call got past the list but nothing answers to the name, as with plugin:window|title. Names
  // are case-sensitive, so plugin:SQL is not plugin:sql.
  const std::vector<Case> cases = {
      {"plugin:window|close", local, "main", "Command plugin:window|close not allowed by ACL"},
      {"plugin:window|set_title", local, "main", "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|create", local, "main", "Command plugin:window|create not allowed by ACL"},
      {"plugin:process|exit", local, "main", "Command plugin:process|exit not allowed by ACL"},
      {"plugin:dialog|message", local, "main", "Command plugin:dialog|message not allowed by ACL"},
      {"plugin:deep-link|get_current", local, "main", "Command plugin:deep-link|get_current not allowed by ACL"},
      {"plugin:opener|open_path", local, "main", "Command plugin:opener|open_path not allowed by ACL"},
      {"plugin:SQL|execute", local, "main", "Command plugin:SQL|execute not allowed by ACL"},
      {"plugin:sql|Execute", local, "main", "Command plugin:sql|Execute not allowed by ACL"},
      {"plugin:sql", local, "main", "Command plugin:sql not allowed by ACL"},
      {"plugin:sql|", local, "main", "Command plugin:sql| not allowed by ACL"},
      {"plugin:tray|new", local, "main", "plugin tray not found"},
      {"plugin:menu|new", local, "main", "plugin menu not found"},
      {"plugin:window|title", local, "main", "Command title not found"},
      {"plugin:event|listen", local, "other", "Command plugin:event|listen not allowed by ACL"},
      {"plugin:event|listen", remote, "main", "Command plugin:event|listen not allowed by ACL"},
      {"extract_prompt_variables", remote, "main", "Command extract_prompt_variables not allowed by ACL"},
      {"no_such_command", local, "main", "Command no_such_command not found"},
  };
  for (const auto& c : cases) {
    auto a = t.call(c.name, Json::object(), c.origin, c.window);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value, Json(c.error)) << c.name << " from " << c.window;
  }
  // The one call that must succeed, made with the default origin and window; without it, a list
  // that refused everything would go unnoticed by the success flag.
  auto ok = t.call("plugin:app|version");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.value, Json("0.7.0"));
}

TEST(Glob, Patterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // A star matches any run of characters, an empty one included, and the pattern must cover the
  // whole text. In "a*b*c" against "aXbYbc" the stars can take "X" and "Yb".
  const Case cases[] = {
      {"main", "main", true},       {"main", "Main", false},          {"main", "main2", false},
      {"https://*", "https://a/b?c", true}, {"https://*", "HTTPS://a", false}, {"https://*", "file:///x", false},
      {"mailto:*", "mailto:", true}, {"*", "", true},                  {"a*b*c", "aXbYbc", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace vespra::shell
