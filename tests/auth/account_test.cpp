/*
 * Tests the account lookup and sign-out against a scripted fake service and a credential store,
 * both supplied by the test fixtures. Most tests sign in, script answers for a route where needed,
 * run one command and then compare the result with what was requested, stored and cached. The
 * order of recorded routes is the main evidence for when a token is renewed.
 */
#include "auth/account.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "auth/auth_test_support.h"
#include "auth/service_errors.h"

namespace vespra::auth {
namespace {

using namespace std::chrono_literals;
using AccountResult = std::expected<std::optional<Account>, std::string>;
using SignOutResult = std::expected<void, std::string>;

// routes() reduces the fake's recorded requests to their route names, so a test can compare the
// whole sequence and also show that nothing was sent.
class AccountCommands : public testing::AuthTest {
 protected:
  AccountResult account(bool force) {
    return run<AccountResult>([this, force] { return auth_account(*auth, force); });
  }
  std::vector<std::string> routes() {
    std::vector<std::string> out;
    for (const Json& r : fake.requests()) out.push_back(r["route"]);
    return out;
  }
};

// Must match the account the fake serves when a test sets no other, since several tests expect it
// without any setup.
const Account kAda{"acct-1", "ada@example.com", "Ada Lovelace"};

TEST(AccountRecord, IsWrittenInItsOrderWithNulls) {
  EXPECT_EQ(dump_json(to_json(Account{"9", std::nullopt, "N"})), R"({"id":"9","email":null,"name":"N"})");
  EXPECT_EQ(dump_json(to_json(kAda)), R"({"id":"acct-1","email":"ada@example.com","name":"Ada Lovelace"})");
}

// Strict about id, which must be present and a string, and about repeated keys. Unknown members
// such as plan are ignored, and a null email reads the same as a missing name.
TEST(AccountRecord, IsReadStrictly) {
  EXPECT_EQ(read_account(R"({"email":null,"id":"7","plan":{"tier":"pro"}})"),
            (Account{"7", std::nullopt, std::nullopt}));
  EXPECT_EQ(read_account(R"({"email":"a@b.c"})"),
            std::unexpected("error decoding response body: missing field `id`"));
  EXPECT_EQ(read_account(R"({"id":7})"),
            std::unexpected(
                "error decoding response body: invalid type: integer, expected a string for field `id`"));
  EXPECT_EQ(read_account(R"({"id":"7","name":"a","name":"b"})"),
            std::unexpected("error decoding response body: a key occurs twice in one object"));
}

TEST_F(AccountCommands, NobodyStoredIsNullWithoutARequestAndClearsTheCache) {
  // The leftover token has an hour to run, so it is the empty store and not expiry that gets it
  // dropped.
  auth->token = CachedToken{"left.over.token", kNow + 3600};
  EXPECT_EQ(account(false), std::nullopt);
  EXPECT_FALSE(auth->token);
  EXPECT_TRUE(routes().empty());
}

// signed_in() leaves a stored entry but no cached access token, which is why the first lookup has
// to go through refresh.
TEST_F(AccountCommands, AfterAStartARenewalThenTheAccount) {
  signed_in();
  EXPECT_EQ(account(false), kAda);
  EXPECT_EQ(routes(), (std::vector<std::string>{"refresh", "me"}));
  // The token is cached now; a second look needs no renewal.
  EXPECT_EQ(account(false), kAda);
  EXPECT_EQ(routes(), (std::vector<std::string>{"refresh", "me", "me"}));
}

TEST_F(AccountCommands, ForceAlwaysRenewsFirst) {
  signed_in();
  // Fills the cache first, so the second refresh below can only come from force.
  ASSERT_EQ(account(false), kAda);
  EXPECT_EQ(account(true), kAda);
  EXPECT_EQ(routes(), (std::vector<std::string>{"refresh", "me", "refresh", "me"}));
}

TEST_F(AccountCommands, MissingEmailAndNameReachThePageAsNull) {
  signed_in();
  // Covers both ways a value can be lacking: email is null, name is absent.
  fake.set("account", Json{{"id", "acct-2"}, {"email", nullptr}});
  auto got = account(false);
  ASSERT_TRUE(got && *got) << (got ? "null" : got.error());
  EXPECT_EQ(dump_json(to_json(**got)), R"({"id":"acct-2","email":null,"name":null})");
}

TEST_F(AccountCommands, FailuresAndTheSignedOutCases) {
  struct Case {
    const char* route;
    Json answers;
    bool force;
    AccountResult expected;
  };
  // A 401 ends in null, the same as nobody signed in, whichever route gives it. Other failures end
  // in a sentence naming the service that failed: Vespra for me, Holvik for refresh.
  const Case cases[] = {
      {"me", Json::array({{{"status", 500}}}), false, std::unexpected("Vespra server error (HTTP 500)")},
      {"me", Json::array({{{"status", 401}}, {{"status", 401}}}), false, std::nullopt},
      {"me", Json::array({{{"status", 200}, {"body", "{}"}}}), false,
       std::unexpected("error decoding response body: missing field `id`")},
      {"refresh", Json::array({{{"status", 401}}}), true, std::nullopt},
      {"refresh", Json::array({{{"status", 401}}}), false, std::nullopt},
      {"refresh", Json::array({{{"status", 503}}}), true,
       std::unexpected("Holvik sign-in service error (HTTP 503)")},
  };
  for (const auto& c : cases) {
    // Each case starts without a cached token and with a fresh sign-in, so an earlier case, such
    // as a refused renewal, doesn't shape the next one.
    auth->token.reset();
    signed_in();
    fake.script(c.route, c.answers);
    // Several cases share a route, so the scripted answers are printed too, to tell which one
    // failed.
    EXPECT_EQ(account(c.force), c.expected) << c.route << " " << c.answers.dump();
  }
}

TEST_F(AccountCommands, TwoUnauthorisedAccountAnswersKeepTheEntry) {
  signed_in();
  fake.script("me", Json::array({{{"status", 401}}, {{"status", 401}}}));
  EXPECT_EQ(account(false), std::nullopt);
  // A null account here doesn't mean signed out: the stored entry outlives the refusals by me.
  EXPECT_TRUE(stored());
}

TEST_F(AccountCommands, UnreachableIsTheNetworkSentence) {
  signed_in();
  // Relies on nothing listening on port 1 of this machine, so that connecting fails.
  auth->urls = {"http://127.0.0.1:1", "http://127.0.0.1:1"};
  EXPECT_EQ(account(false), std::unexpected("Can't reach Holvik. Check your connection and try again."));
}

TEST_F(AccountCommands, SignOutTellsTheServiceAndForgetsEverything) {
  signed_in();
  ASSERT_EQ(account(false), kAda);  // rotates the stored token
  // Read after the lookup, because its renewal replaced the token that signed_in() stored. The
  // logout body must carry this newer one.
  const auto current = stored();
  ASSERT_TRUE(current);
  EXPECT_EQ(sign_out(), SignOutResult());
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_FALSE(auth->token);
  const Json logout = fake.requests("logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0]["body"], R"({"refreshToken":")" + *current + "\"}");
  EXPECT_EQ(fake.refresh_token_state(*current), "retired");
}

TEST_F(AccountCommands, SignOutWithNobodyStoredSendsNothing) {
  EXPECT_EQ(sign_out(), SignOutResult());
  EXPECT_TRUE(routes().empty());
}

TEST_F(AccountCommands, SignOutCompletesWhenTheServiceHangsOrIsGone) {
  signed_in();
  fake.script("logout", Json::array({{{"hang", true}}}));
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(sign_out(), SignOutResult());
  // The lower bound shows that sign-out really waited for the hanging answer before giving up. No
  // upper bound is tested.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 4900ms);
  EXPECT_EQ(stored(), std::nullopt);
  // Lets go of the hanging request before the second half, which signs in again and makes the
  // logout address unreachable.
  fake.release();

  signed_in();
  auth->urls.core = "http://127.0.0.1:1";
  EXPECT_EQ(sign_out(), SignOutResult());
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(AccountCommands, TokenRequestsDuringSignOutFindNobodySignedIn) {
  signed_in();
  ASSERT_TRUE(access_token(false));  // a valid token is cached
  // The delay keeps the logout request open long enough for the token request below to fall inside
  // the sign-out.
  fake.script("logout", Json::array({{{"delayMs", 300}}}));
  // Runs on its own thread, since this one has to ask for a token while sign-out is still waiting.
  auto signing_out = std::async(std::launch::async, [this] { return sign_out(); });
  while (fake.requests("logout").empty()) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(access_token(false), std::unexpected(signed_out_error()));
  EXPECT_EQ(signing_out.get(), SignOutResult());
  // The single renewal is the one from the setup. A second would mean that the token request had
  // renewed during sign-out.
  EXPECT_EQ(fake.requests("refresh").size(), 1u);  // only the first one
}

// This fixture's store can be told to refuse writes, which is how a renewed token comes to be held
// in memory.
class SignOutWithHeldToken : public testing::RefusingStoreTest {};

TEST_F(SignOutWithHeldToken, SendsTheHeldTokenAndForgetsIt) {
  signed_in();
  refuse_writes = true;
  // The forced renewal gets a new refresh token that the store won't take, so the call fails and
  // the token is kept in held_refresh_token instead.
  ASSERT_FALSE(access_token(true));
  ASSERT_TRUE(auth->held_refresh_token);
  // Copied now, because sign-out clears the held one.
  const std::string held = *auth->held_refresh_token;
  refuse_writes = false;
  EXPECT_EQ(sign_out(), SignOutResult());
  const Json logout = fake.requests("logout");
  ASSERT_EQ(logout.size(), 1u);
  // The logout must name the held token, not the older one still in the store.
  EXPECT_EQ(logout[0]["body"], R"({"refreshToken":")" + held + "\"}");
  EXPECT_EQ(fake.refresh_token_state(held), "retired");
  EXPECT_FALSE(auth->held_refresh_token);
  EXPECT_EQ(stored(), std::nullopt);
}

}  // namespace
}  // namespace vespra::auth
