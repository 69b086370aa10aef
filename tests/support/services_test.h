#pragma once
// Commands through the router against the fake account and API services: a test build's
// application made in a test talks to the fake, with the real credential store of the session,
// whose refresh token entry starts and ends empty.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fakes/account_service.h"
#include "providers/keychain_support.h"

namespace vespra::testing {

class ServicesTest : public ::testing::Test {
 protected:
  static constexpr const char* kRefreshTokenEntry = "holvik_refresh_token";

  void SetUp() override {
#ifndef VESPRA_TEST_HOOKS
    GTEST_SKIP() << "needs a build with VESPRA_TEST_HOOKS";
#endif
    VESPRA_REQUIRE_KEYRING();
    urls.emplace(fake);
    clear_entries(keychain, {kRefreshTokenEntry});
  }
  void TearDown() override {
    urls.reset();
    if (has_session_bus()) clear_entries(keychain, {kRefreshTokenEntry});
  }

  // Leaves a refresh token the fake knows in the credential store, as a sign-in does.
  void sign_in() {
    auto stored = await_sync(keychain_write(keychain, kRefreshTokenEntry, fake.issue_refresh_token()));
    ASSERT_TRUE(stored) << stored.error();
  }

  Keychain keychain;
  fakes::FakeAccountService fake;
  std::optional<fakes::FakeServiceUrls> urls;
};

}  // namespace vespra::testing
