/*
 * Runs auth_sign_in from start to end against the fake account service, with a scripted browser in
 * place of a real one. A good sign-in opens the authorize page, takes the code from the loopback
 * callback, trades it for tokens, stores the refresh token and then fetches the account. Tests of
 * cancelling use a browser that only records its address, run the sign-in on another thread and
 * wait until it is really waiting before they act. The result, the credential store, the token in
 * memory and the fake's request log are checked against each other.
 */
#include "auth/sign_in.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "auth/auth_test_support.h"
#include "auth/loopback_socket.h"
#include "auth/scripted_browser.h"
#include "auth/service_errors.h"

namespace vespra::auth {
namespace {

using namespace std::chrono_literals;
using SignInResult = std::expected<Account, std::string>;

const Account kAda{"acct-1", "ada@example.com", "Ada Lovelace"};

class SignIn : public testing::AuthTest {
 protected:
  // GTEST_SKIP returns from this function, so the base set-up does not run without the hooks. The
  // base TearDown copes because keychain is then still null.
  void SetUp() override {
#ifndef VESPRA_TEST_HOOKS
    GTEST_SKIP() << "needs a build with VESPRA_TEST_HOOKS";
#endif
    AuthTest::SetUp();
  }

  // Blocks the calling thread until the sign-in ends. The long default limit keeps the time-out
  // away from tests that are not about it.
  SignInResult sign_in(BrowserOpener browser, std::chrono::steady_clock::duration limit = 300s) {
    return run<SignInResult>(
        [this, browser = std::move(browser), limit] { return auth_sign_in(*auth, browser, limit); });
  }
  // For tests that must act while the sign-in waits. A future from std::async blocks in its
  // destructor, so even a test that leaves early waits for the sign-in to end.
  std::future<SignInResult> start_sign_in(BrowserOpener browser,
                                          std::chrono::steady_clock::duration limit = 300s) {
    return std::async(std::launch::async,
                      [this, browser = std::move(browser), limit] { return sign_in(browser, limit); });
  }

  BrowserOpener following() {
#ifdef VESPRA_TEST_HOOKS
    return following_browser(runtime);
#else
    // Only keeps the file compiling: without the hooks SetUp skips each test before its body runs.
    return {};
#endif
  }

  // A browser that only records the address: nobody answers the authorize page.
  BrowserOpener recording() {
    return [this](std::string url) -> asio::awaitable<std::expected<void, std::string>> {
      // Held until the coroutine returns, which is fine only as long as nothing is awaited in
      // between.
      std::lock_guard lock(mu_);
      opened_.push_back(std::move(url));
      co_return std::expected<void, std::string>();
    };
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mu_);
    return opened_;
  }
  static std::uint16_t port_of(const std::string& authorize_url) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(authorize_url, m, std::regex("127\\.0\\.0\\.1%3A([0-9]+)%2Fcallback")));
    return static_cast<std::uint16_t>(std::stoi(m[1]));
  }
  static bool accepts_connections(std::uint16_t port) {
    const int fd = testing::connect_loopback(port);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }
  // Waits until `n` sign-ins have opened the browser and wait for their callback.
  void wait_for_waiting(std::size_t n) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    // Both are needed: the waiter count shows that a cancel will reach the sign-in, and the opened
    // address is where the test reads the port. opened() keeps growing through a test, so n counts
    // its sign-ins from the start.
    auto waiting = [&] { return auth->sign_in_cancel.waiter_count() == n && opened().size() == n; };
    while (!waiting() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    // Fails only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(waiting());
  }

 private:
  // Guards opened_, which the runtime's threads write and the test thread reads.
  std::mutex mu_;
  std::vector<std::string> opened_;
};

TEST_F(SignIn, SignsInThroughTheBrowser) {
  auto got = sign_in(following());
  EXPECT_EQ(got, kAda);
  EXPECT_EQ(fake.problems(), Json::array());  // the seven pairs, the five fields and PKCE checked out
  std::vector<std::string> routes;
  for (const Json& r : fake.requests()) routes.push_back(r["route"]);
  EXPECT_EQ(routes, (std::vector<std::string>{"authorize", "token", "me"}));
  const auto token = stored();
  ASSERT_TRUE(token);
  // The fake's own view of the stored token: it is the one that would still be accepted for a
  // refresh.
  EXPECT_EQ(fake.refresh_token_state(*token), "live");
  ASSERT_TRUE(auth->token);
  // Comes from the expiry that the base SetUp gave the fake, one hour after the test's clock.
  EXPECT_EQ(auth->token->expires_at, kNow + 3600);
  EXPECT_EQ(fake.requests("me")[0]["headers"]["authorization"], "Bearer " + auth->token->token);
}

TEST_F(SignIn, EachSignInHasItsOwnVerifierAndState) {
  ASSERT_EQ(sign_in(following()), kAda);
  ASSERT_EQ(sign_in(following()), kAda);
  const Json authorize = fake.requests("authorize");
  ASSERT_EQ(authorize.size(), 2u);
  EXPECT_NE(authorize[0]["query"], authorize[1]["query"]);
  const Json tokens = fake.requests("token");
  EXPECT_NE(tokens[0]["body"], tokens[1]["body"]);
}

// The sentence uses the description first, then the error code, then the bare HTTP status. A 200
// with an incomplete body is a decoding error and gets no "Sign-in failed" prefix.
TEST_F(SignIn, RefusedTokenRequests) {
  const std::pair<Json, std::string> cases[] = {
      {{{"status", 400}, {"body", R"({"error":"invalid_grant"})"}}, "Sign-in failed: invalid_grant"},
      {{{"status", 400}, {"body", R"({"error":"invalid_grant","error_description":"Code used"})"}},
       "Sign-in failed: Code used"},
      {{{"status", 400}}, "Sign-in failed: HTTP 400"},
      {{{"status", 502}, {"body", "<html><h1>502 Bad Gateway</h1></html>"}}, "Sign-in failed: HTTP 502"},
      {{{"status", 200}, {"body", R"({"access_token":"a"})"}},
       "error decoding response body: missing field `refresh_token`"},
  };
  for (const auto& [answer, sentence] : cases) {
    fake.script("token", Json::array({answer}));
    EXPECT_EQ(sign_in(following()), std::unexpected(sentence)) << answer.dump();
    // A refused exchange leaves nothing behind, neither in the store nor in memory, so each round
    // starts signed out.
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_FALSE(auth->token);
  }
}

TEST_F(SignIn, AnErrorFromTheAuthorizePageEndsIt) {
  fake.set("authorizeError", {{"error", "access_denied"}});
  EXPECT_EQ(sign_in(following()), std::unexpected("Sign-in was cancelled (access_denied)."));
  fake.set("authorizeError", {{"error", "access_denied"}, {"description", "You said no: OK?"}});
  EXPECT_EQ(sign_in(following()), std::unexpected("Sign-in was cancelled (You said no: OK?)."));
  // The error ends the sign-in at the callback, before any code is exchanged.
  EXPECT_TRUE(fake.requests("token").empty());
}

TEST_F(SignIn, CancelEndsItAtOnceAndClosesThePort) {
  auto signing_in = start_sign_in(recording());
  ASSERT_NO_FATAL_FAILURE(wait_for_waiting(1));
  const std::uint16_t port = port_of(opened().at(0));
  EXPECT_TRUE(accepts_connections(port));
  // Returns how many waiters it woke, so 1 shows that the cancel reached this sign-in.
  EXPECT_EQ(auth->sign_in_cancel.notify_waiters(), 1u);
  // Two seconds is far below the 300 s limit, so only the cancel can have ended it.
  ASSERT_EQ(signing_in.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(signing_in.get(), std::unexpected("Sign-in cancelled."));
  // By the time the result is there the port is closed, so a late redirect finds nobody listening.
  EXPECT_FALSE(accepts_connections(port));
}

TEST_F(SignIn, OneCancelEndsEverySignInWaitingThen) {
  auto first = start_sign_in(recording());
  auto second = start_sign_in(recording());
  ASSERT_NO_FATAL_FAILURE(wait_for_waiting(2));
  auth_cancel_sign_in(*auth);
  EXPECT_EQ(first.get(), std::unexpected("Sign-in cancelled."));
  EXPECT_EQ(second.get(), std::unexpected("Sign-in cancelled."));
}

// A cancel wakes only those waiting at that moment. If it were kept, the next sign-in would end at
// once.
TEST_F(SignIn, ACancelWithNobodyWaitingIsNotRemembered) {
  auth_cancel_sign_in(*auth);
  EXPECT_EQ(sign_in(following()), kAda);
}

// The tokens are kept before the account is fetched, so a failed fetch is reported as an error
// while the user stays signed in.
TEST_F(SignIn, AFailedAccountFetchLeavesTheUserSignedIn) {
  fake.script("me", Json::array({{{"status", 500}}}));
  EXPECT_EQ(sign_in(following()), std::unexpected("Vespra server error (HTTP 500)"));
  ASSERT_TRUE(stored());
  EXPECT_EQ(fake.refresh_token_state(*stored()), "live");
  EXPECT_TRUE(auth->token);
}

TEST_F(SignIn, TheTimeLimitEndsItAndClosesThePort) {
  EXPECT_EQ(sign_in(recording(), 200ms), std::unexpected("Sign-in timed out. Try again."));
  EXPECT_FALSE(accepts_connections(port_of(opened().at(0))));
}

TEST_F(SignIn, ABrowserThatCannotOpen) {
  BrowserOpener broken = [](std::string) -> asio::awaitable<std::expected<void, std::string>> {
    co_return std::unexpected("No application is registered as handling this file");
  };
  EXPECT_EQ(
      sign_in(broken),
      std::unexpected("Could not open your browser: No application is registered as handling this file"));
  // A sign-in that fails this early must not leave a waiter behind, or later counts would be
  // wrong.
  EXPECT_EQ(auth->sign_in_cancel.waiter_count(), 0u);
}

TEST_F(SignIn, AnUnreachableTokenEndpoint) {
  // The browser reaches the authorize page; the token request goes where nothing listens.
  BrowserOpener browser = following();
  BrowserOpener then_unplug =
      [this, browser](std::string url) -> asio::awaitable<std::expected<void, std::string>> {
    // Changed only once the browser is asked to open, when the authorize address is already built.
    // The token request that follows reads the new value.
    auth->urls.core = "http://127.0.0.1:1";
    co_return co_await browser(std::move(url));
  };
  EXPECT_EQ(sign_in(then_unplug),
            std::unexpected("Can't reach Holvik. Check your connection and try again."));
}

}  // namespace
}  // namespace vespra::auth
