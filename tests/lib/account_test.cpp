// The account commands through the router, with the test build's scripted browser and the fake
// account service in place of the compiled-in addresses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/services_test.h"
#include "support/test_app.h"

namespace vespra {
namespace {

using testing::TestApp;

class AccountCommandsThroughTheRouter : public testing::ServicesTest {
 protected:
  // The base fixture is set up before the variable is set, and TearDown undoes the two in reverse,
  // so the browser setting does not outlive a test of this class.
  void SetUp() override {
    ServicesTest::SetUp();
    setenv("VESPRA_TEST_BROWSER", "follow", 1);
  }
  void TearDown() override {
    unsetenv("VESPRA_TEST_BROWSER");
    ServicesTest::TearDown();
  }
};

TEST_F(AccountCommandsThroughTheRouter, SignInLookSignOut) {
  TestApp t;
  const Json ada = {{"id", "acct-1"}, {"email", "ada@example.com"}, {"name", "Ada Lovelace"}};
  auto signed_in = t.call("auth_sign_in");
  ASSERT_TRUE(signed_in.ok) << signed_in.value;
  EXPECT_EQ(signed_in.value, ada);
  EXPECT_EQ(t.call("auth_account", Json{{"force", false}}).value, ada);
  // `force` has no default: a call without arguments is refused by name, even while an account is
  // signed in.
  auto no_force = t.call("auth_account");
  EXPECT_FALSE(no_force.ok);
  EXPECT_EQ(
      no_force.value,
      "invalid args `force` for command `auth_account`: command auth_account missing required key force");
  auto out = t.call("auth_sign_out");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.value, Json(nullptr));
  // Being signed out is a success with a null value, not an error, even for a forced look.
  auto after = t.call("auth_account", Json{{"force", true}});
  EXPECT_TRUE(after.ok);
  EXPECT_EQ(after.value, Json(nullptr));
  // One request in total, so the forced look after signing out did not send another logout.
  EXPECT_EQ(fake.requests("logout").size(), 1u);
}

TEST_F(AccountCommandsThroughTheRouter, FailuresArriveAsSentences) {
  TestApp t;
  // The scripted code comes back in brackets inside the sentence shown to the user.
  fake.set("authorizeError", {{"error", "access_denied"}});
  auto denied = t.call("auth_sign_in");
  EXPECT_FALSE(denied.ok);
  EXPECT_EQ(denied.value, "Sign-in was cancelled (access_denied).");
}

}  // namespace
}  // namespace vespra
