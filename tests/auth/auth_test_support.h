#pragma once
// The account code against the fake account service, with the real HTTP layer and the real
// credential store of the test session, and a clock the test sets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "auth/account.h"
#include "auth/auth_state.h"
#include "auth/tokens.h"
#include "fakes/account_service.h"
#include "platform/async_test_support.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "providers/keychain_support.h"

namespace vespra::testing {

class AuthTest : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kNow = 1'800'000'000;

  void SetUp() override {
    VESPRA_REQUIRE_KEYRING();
    keychain = std::make_shared<Keychain>(backend());
    auth = auth::new_auth_state(keychain);
    auth->urls = {fake.base_url(), fake.base_url()};
    auth->now = [this] { return clock.load(); };
    // New access tokens last an hour on the test's clock.
    fake.set("exp", std::to_string(kNow + 3600));
    clear_entries(*keychain, {std::string(auth::kRefreshTokenEntry)});
  }
  void TearDown() override {
    if (keychain) clear_entries(*keychain, {std::string(auth::kRefreshTokenEntry)});
  }

  // The credential store the state uses; tests may put one in whose writes fail.
  virtual Keychain::Backend backend() { return Keychain::secret_service(); }

  template <class T>
  T run(std::function<asio::awaitable<T>()> make) {
    return test::run_on<T>(runtime, std::move(make));
  }

  // valid_access_token on the runtime.
  std::expected<std::string, std::string> access_token(bool force) {
    return run<std::expected<std::string, std::string>>(
        [this, force] { return auth::valid_access_token(*auth, force); });
  }

  // auth_sign_out on the runtime.
  std::expected<void, std::string> sign_out() {
    return run<std::expected<void, std::string>>([this] { return auth::auth_sign_out(*auth); });
  }

  std::optional<std::string> stored() {
    auto r = await_sync(keychain_read(*keychain, std::string(auth::kRefreshTokenEntry)));
    if (!r) throw std::runtime_error(r.error());
    return *r;
  }
  void store(const std::string& token) {
    auto r = await_sync(keychain_write(*keychain, std::string(auth::kRefreshTokenEntry), token));
    if (!r) throw std::runtime_error(r.error());
  }
  // A refresh token the fake knows, stored as a sign-in leaves it.
  std::string signed_in() {
    std::string token = fake.issue_refresh_token();
    store(token);
    return token;
  }
  // The refresh tokens the fake was sent, in order.
  std::vector<std::string> refreshes_sent() {
    std::vector<std::string> out;
    for (const Json& r : fake.requests("refresh"))
      out.push_back(Json::parse(r["body"].get<std::string>())["refreshToken"]);
    return out;
  }

  fakes::FakeAccountService fake;
  std::atomic<std::uint64_t> clock{kNow};
  std::shared_ptr<Keychain> keychain;
  std::shared_ptr<auth::AuthState> auth;
  Runtime runtime{2};  // last: it ends its tasks before what they use goes
};

// The real credential store, whose writes fail while `refuse_writes` is set.
class RefusingStoreTest : public AuthTest {
 protected:
  Keychain::Backend backend() override {
    auto real = Keychain::secret_service();
    return {
        real.read,
        [this, write = real.write](std::string_view entry, std::string_view value) -> Keychain::WriteResult {
          if (refuse_writes)
            return std::unexpected(
                fmt::format("Could not save {} to the keychain: refused by the test", entry));
          return write(entry, value);
        }};
  }
  std::atomic<bool> refuse_writes{false};
};

}  // namespace vespra::testing
