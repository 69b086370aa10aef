#include "shell/own_env.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vespra::shell {
namespace {

bool has_entry(const std::vector<char*>& env, const std::string& entry) {
  return std::ranges::any_of(env, [&](const char* e) { return e && entry == e; });
}

// What the application sets for its own web view stays out of what it starts; what the user set
// is neither replaced nor dropped.
TEST(OwnEnv, SetOnlyWhenUnsetAndLeftOutOfTheUserEnvironment) {
  g_unsetenv("VESPRA_TEST_OWN_A");
  g_setenv("VESPRA_TEST_OWN_B", "user", TRUE);
  set_own_env("VESPRA_TEST_OWN_A", "1");
  set_own_env("VESPRA_TEST_OWN_B", "1");

  EXPECT_STREQ(g_getenv("VESPRA_TEST_OWN_A"), "1");
  EXPECT_STREQ(g_getenv("VESPRA_TEST_OWN_B"), "user");
  EXPECT_EQ(own_env_names(), std::vector<std::string>{"VESPRA_TEST_OWN_A"});

  std::vector<std::string> storage;
  std::vector<char*> env = user_environment(storage);
  ASSERT_FALSE(env.empty());
  EXPECT_EQ(env.back(), nullptr);
  EXPECT_FALSE(has_entry(env, "VESPRA_TEST_OWN_A=1"));
  EXPECT_TRUE(has_entry(env, "VESPRA_TEST_OWN_B=user"));
  EXPECT_TRUE(has_entry(env, std::string("PATH=") + g_getenv("PATH")));
}

}  // namespace
}  // namespace vespra::shell
