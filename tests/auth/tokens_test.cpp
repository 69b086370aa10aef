/*
 * Runs access_token and send_authorized against a fake account service and checks four things: the
 * result, the refresh requests sent, the stored refresh token and the cached access token. A table
 * covers single calls; the tests after it cover sequences, concurrent callers, expiry, network
 * failures and a store that refuses writes. A test first prepares the store, the cache and the
 * scripted answers, then calls, then inspects what is left. Scripted answers are used up in order,
 * after which the fake answers by its own rules, so one scripted 503 fails one renewal and the
 * next succeeds.
 */
#include "auth/tokens.h"

#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "auth/auth_test_support.h"
#include "auth/service_errors.h"

namespace vespra::auth {
namespace {

using testing::AuthTest;

// The fake never issued this string, so a result equal to it can only have come from the cache.
const std::string kCached = "cached.access.token";

// What the store holds before the call: nothing, a token the fake issued, or a string it does not
// know.
enum class Stored { none, live, unknown };
// What the store must hold afterwards. For `rotated` a different token must be there, live at the
// fake, with the earlier one retired.
enum class Entry { absent, same, rotated };
// What the cache must hold afterwards: nothing, still kCached, or another token with its own
// expiry.
enum class Cache { none, kept, fresh };

struct Row {
  const char* name;
  Stored stored;
  std::optional<std::uint64_t> cache_left;  // a cached token expiring this many seconds from now
  bool force;
  // An empty array scripts nothing, so the fake judges the refresh token itself: a live one is
  // rotated, an unknown one is refused.
  Json answers;          // scripted answers of the refresh endpoint
  std::string expected;  // "cached", "new", or the sentence
  int refreshes;
  Entry entry;
  Cache cache;
};

const std::string kServiceDown = "Holvik sign-in service error (HTTP 503)";

// The 61 and 60 rows pin the margin: a cached token is used only while more than 60 seconds are
// left. The rows with 10 seconds left force a renewal while a cached token exists, which shows
// that a failed renewal returns its error and still leaves the old cache entry in place. Only the
// signed-out rows expect an existing cache entry to be removed.
const Row kRows[] = {
    {"no stored token, nothing sent",
     Stored::none,
     {},
     false,
     Json::array(),
     std::string(kSignedOut),
     0,
     Entry::absent,
     Cache::none},
    {"no stored token clears the cache", Stored::none, 60, false, Json::array(), std::string(kSignedOut), 0,
     Entry::absent, Cache::none},
    {"61 s left: the cached token", Stored::live, 61, false, Json::array(), "cached", 0, Entry::same,
     Cache::kept},
    {"60 s left: renewed", Stored::live, 60, false, Json::array(), "new", 1, Entry::rotated, Cache::fresh},
    {"empty cache: renewed", Stored::live, {}, false, Json::array(), "new", 1, Entry::rotated, Cache::fresh},
    {"forced: renewed although fresh", Stored::live, 3000, true, Json::array(), "new", 1, Entry::rotated,
     Cache::fresh},
    {"401: signed out, entry deleted", Stored::unknown, 10, false, Json::array(), std::string(kSignedOut), 1,
     Entry::absent, Cache::none},
    {"503: service sentence, all kept", Stored::live, 10, false, Json::array({{{"status", 503}}}),
     kServiceDown, 1, Entry::same, Cache::kept},
    {"a redirect is a status, not followed",
     Stored::live,
     {},
     false,
     Json::array({{{"status", 302}, {"headers", {{"Location", "/api/auth/refresh"}}}}}),
     "Holvik sign-in service error (HTTP 302)",
     1,
     Entry::same,
     Cache::none},
    {"body not JSON", Stored::live, 10, false, Json::array({{{"status", 200}, {"body", "<html>"}}}),
     "error decoding response body: not valid JSON at byte 1", 1, Entry::same, Cache::kept},
    {"repeated key", Stored::live, 10, false,
     Json::array(
         {{{"status", 200}, {"body", R"({"accessToken":"a.b.c","refreshToken":"r1","refreshToken":"r2"})"}}}),
     "error decoding response body: a key occurs twice in one object", 1, Entry::same, Cache::kept},
    {"missing key", Stored::live, 10, false,
     Json::array({{{"status", 200}, {"body", R"({"accessToken":"a.b.c"})"}}}),
     "error decoding response body: missing field `refreshToken`", 1, Entry::same, Cache::kept},
    {"mistyped key", Stored::live, 10, false,
     Json::array({{{"status", 200}, {"body", R"({"accessToken":7,"refreshToken":"r1"})"}}}),
     "error decoding response body: invalid type: integer, expected a string for field `accessToken`", 1,
     Entry::same, Cache::kept},
};

class TokenTable : public AuthTest, public ::testing::WithParamInterface<Row> {};

TEST_P(TokenTable, Case) {
  const Row& row = GetParam();
  // Stays empty when nothing is stored; those rows expect no refresh request, so it is not
  // compared with a sent token.
  std::string stored_before;
  if (row.stored == Stored::live) stored_before = signed_in();
  if (row.stored == Stored::unknown) store(stored_before = "rt-the-service-never-issued");
  // With 61 the token expires at kNow + 61; without a value the cache stays empty, which is not
  // the same as an expired entry.
  if (row.cache_left) auth->token = CachedToken{kCached, kNow + *row.cache_left};
  fake.script("refresh", row.answers);

  auto got = access_token(row.force);

  const auto sent = refreshes_sent();
  EXPECT_EQ(static_cast<int>(sent.size()), row.refreshes);
  // A renewal must send the token that was stored before the call, not the one it received.
  for (const auto& token : sent) EXPECT_EQ(token, stored_before);
  switch (row.entry) {
    case Entry::absent:
      EXPECT_EQ(stored(), std::nullopt);
      break;
    case Entry::same:
      EXPECT_EQ(stored(), stored_before);
      break;
    case Entry::rotated:
      // An ASSERT, because the lines below dereference the stored value; a failure leaves the test
      // body here.
      ASSERT_TRUE(stored());
      EXPECT_NE(*stored(), stored_before);
      EXPECT_EQ(fake.refresh_token_state(*stored()), "live");
      EXPECT_EQ(fake.refresh_token_state(stored_before), "retired");
      break;
  }
  switch (row.cache) {
    case Cache::none:
      EXPECT_FALSE(auth->token);
      break;
    case Cache::kept:
      ASSERT_TRUE(auth->token);
      EXPECT_EQ(auth->token->token, kCached);
      break;
    case Cache::fresh:
      ASSERT_TRUE(auth->token);
      EXPECT_NE(auth->token->token, kCached);
      EXPECT_EQ(auth->token->expires_at, kNow + 3600);  // the new token's own exp
      break;
  }
  // "cached" and "new" are markers; other values are compared as the exact error sentence.
  if (row.expected == "cached") {
    EXPECT_EQ(got, kCached);
  } else if (row.expected == "new") {
    ASSERT_TRUE(got) << got.error();
    // The caller must get the very token that was cached, so a second call would return the same
    // one.
    EXPECT_EQ(*got, auth->token->token);
  } else {
    EXPECT_EQ(got, std::unexpected(row.expected));
  }
}

// Test names may hold only letters, digits and underscores, so "61 s left: the cached token"
// becomes "61_s_left__the_cached_token". Two rows whose names differ only in punctuation would
// collide.
INSTANTIATE_TEST_SUITE_P(Renewal, TokenTable, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

class Tokens : public AuthTest {};

// The first call sends the unknown token, is refused and deletes it. The second finds no token and
// stops before the network, which is why the request count stays at one.
TEST_F(Tokens, AfterA401TheNextCallIsSignedOutWithoutARequest) {
  store("rt-the-service-never-issued");
  auto first = access_token(false);
  auto second = access_token(false);
  EXPECT_EQ(first, std::unexpected(signed_out_error()));
  EXPECT_EQ(second, std::unexpected(signed_out_error()));
  EXPECT_EQ(fake.requests("refresh").size(), 1u);
}

// Both requests carry the same token, which proves that the 503 neither deleted nor replaced it.
TEST_F(Tokens, AFailedRenewalKeepsTheStoredTokenForTheNextTry) {
  const std::string token = signed_in();
  fake.script("refresh", Json::array({{{"status", 503}}}));
  auto failed = access_token(false);
  auto next = access_token(false);
  EXPECT_EQ(failed, std::unexpected(kServiceDown));
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(refreshes_sent(), (std::vector<std::string>{token, token}));
}

// When the token's expiry can't be read, it is taken to be 300 seconds from now. With the 60
// second margin, 61 seconds are left at kNow + 239 and the token is reused; at kNow + 240 exactly
// 60 are left and it is renewed.
TEST_F(Tokens, AnUnreadableExpiryIsReusedFor240Seconds) {
  signed_in();
  fake.set("exp", "\"soon\"");
  auto first = access_token(false);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(auth->token->expires_at, kNow + 300);
  clock = kNow + 239;
  EXPECT_EQ(access_token(false), first);
  clock = kNow + 240;
  auto renewed = access_token(false);
  ASSERT_TRUE(renewed) << renewed.error();
  EXPECT_EQ(fake.requests("refresh").size(), 2u);
}

TEST_F(Tokens, ThreeCallersOnAnExpiredCacheShareOneRenewal) {
  signed_in();
  auth->token = CachedToken{kCached, kNow};
  // The delay holds the first renewal open long enough for the other two callers to arrive while
  // it runs.
  fake.script("refresh", Json::array({{{"delayMs", 200}}}));
  std::vector<std::future<std::expected<std::string, std::string>>> callers;
  for (int i = 0; i < 3; ++i) {
    // The async policy gives each caller a thread of its own; a deferred call would run only
    // inside get(), one after another.
    callers.push_back(std::async(std::launch::async, [&] { return access_token(false); }));
  }
  std::vector<std::expected<std::string, std::string>> got;
  for (auto& c : callers) got.push_back(c.get());
  EXPECT_EQ(fake.requests("refresh").size(), 1u);
  ASSERT_TRUE(got[0]) << got[0].error();
  EXPECT_NE(*got[0], kCached);
  EXPECT_EQ(got[1], got[0]);
  EXPECT_EQ(got[2], got[0]);
}

TEST_F(Tokens, CallersWaitingOnAFailedRenewalTryAgain) {
  signed_in();
  // Only the first answer is scripted. Its caller gets the 503, then one waiting caller sends the
  // second request and the last one shares that result: one failure, one distinct token, two
  // requests.
  fake.script("refresh", Json::array({{{"delayMs", 200}, {"status", 503}}}));
  std::vector<std::future<std::expected<std::string, std::string>>> callers;
  for (int i = 0; i < 3; ++i)
    callers.push_back(std::async(std::launch::async, [&] { return access_token(false); }));
  int failed = 0;
  // A set, so the two successful callers count as one only if they received the same token.
  std::set<std::string> tokens;
  for (auto& c : callers) {
    auto got = c.get();
    if (got)
      tokens.insert(*got);
    else
      failed += got.error() == kServiceDown;
  }
  // The first renewal fails for its caller; one of the others renews for the rest.
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(tokens.size(), 1u);
  EXPECT_EQ(fake.requests("refresh").size(), 2u);
}

// Forcing skips the cache even right after a renewal. The second request must send the token the
// first one stored, so the chain is first, sent[1], stored, and only the last is still live.
TEST_F(Tokens, TwoForcedCallsRotateTwice) {
  const std::string first = signed_in();
  for (int i = 0; i < 2; ++i) {
    auto got = access_token(true);
    ASSERT_TRUE(got) << got.error();
  }
  const auto sent = refreshes_sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], first);
  EXPECT_NE(sent[1], first);
  EXPECT_EQ(fake.refresh_token_state(sent[1]), "retired");
  EXPECT_EQ(fake.refresh_token_state(*stored()), "live");
}

TEST_F(Tokens, UnreachableServiceGivesTheNetworkSentence) {
  signed_in();
  // Sends the renewal to a local port other than the fake's, so the connection itself fails before
  // there is an HTTP status.
  auth->urls.core = "http://127.0.0.1:1";
  auto got = access_token(false);
  EXPECT_EQ(got, std::unexpected("Can't reach Holvik. Check your connection and try again."));
}

TEST_F(Tokens, ARenewalThatRunsOutOfTimeGivesTheNetworkSentence) {
  const std::string token = signed_in();
  // The hanging answer would never arrive, so this limit of 300 ms is what ends the call.
  auth->client.total_limit = std::chrono::milliseconds(300);
  fake.script("refresh", Json::array({{{"hang", true}}}));
  auto got = access_token(false);
  // Released only after the call has returned, so the held answer can't influence the result.
  fake.release();
  EXPECT_EQ(got, std::unexpected("Can't reach Holvik. Check your connection and try again."));
  EXPECT_EQ(stored(), token);
}

TEST_F(Tokens, AnAnswerCutOffIsTheHttpClientsText) {
  signed_in();
  fake.script("refresh", Json::array({{{"close", true}}}));
  auto got = access_token(false);
  ASSERT_FALSE(got);
  // The exact text belongs to the HTTP client, so only two things are pinned: it is not the
  // network sentence and it is not empty.
  EXPECT_NE(got.error(), "Can't reach Holvik. Check your connection and try again.");
  EXPECT_FALSE(got.error().empty());
}

// send_authorized ---------------------------------------------------------------------------

asio::awaitable<std::expected<int, std::string>> status_of_me(AuthState& auth) {
  // Reduces an authorized request to its status. An HTTP error such as 401 comes back as a value;
  // the error side is for requests that got no response.
  AuthorizedRequest request;
  request.url = auth.urls.api + "/api/me";
  auto sent = co_await send_authorized(auth, std::move(request));
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  co_return sent->status();
}

// With an empty cache, the first send already needs a renewal. The 401 then forces another, and
// the repeated request must carry the newer token.
TEST_F(Tokens, A401IsRetriedOnceWithAForcedRenewal) {
  signed_in();
  fake.script("me", Json::array({{{"status", 401}}}));
  auto got = run<std::expected<int, std::string>>([&] { return status_of_me(*auth); });
  EXPECT_EQ(got, 200);
  const Json me = fake.requests("me");
  ASSERT_EQ(me.size(), 2u);
  EXPECT_NE(me[0]["headers"]["authorization"], me[1]["headers"]["authorization"]);
  EXPECT_EQ(me[1]["headers"]["authorization"], "Bearer " + auth->token->token);
  EXPECT_EQ(fake.requests("refresh").size(), 2u);  // the first token, then the forced one
}

TEST_F(Tokens, A401AfterTheRetryIsNotSentAThirdTime) {
  signed_in();
  // Two refusals are scripted, so a third request would be answered normally and the result would
  // no longer be 401.
  fake.script("me", Json::array({{{"status", 401}}, {{"status", 401}}}));
  auto got = run<std::expected<int, std::string>>([&] { return status_of_me(*auth); });
  EXPECT_EQ(got, 401);
  EXPECT_EQ(fake.requests("me").size(), 2u);
}

TEST_F(Tokens, NothingIsSentWithoutAToken) {
  auto got = run<std::expected<int, std::string>>([&] { return status_of_me(*auth); });
  EXPECT_EQ(got, std::unexpected(signed_out_error()));
  // Counts requests to all routes, so a refresh attempt would fail the test too.
  EXPECT_EQ(fake.requests().size(), 0u);
}

// The rotated token that could not be stored ------------------------------------------------

class HeldToken : public testing::RefusingStoreTest {};

// The service has rotated the token, but the store refuses the new one. The call reports that
// failure, yet the new access token is cached and the new refresh token is held in memory, since
// the stored one no longer works.
TEST_F(HeldToken, TheSessionLivesOnAndTheNextRenewalSendsTheHeldToken) {
  const std::string first = signed_in();
  // Set after signed_in(), because the first token must already be in the store when writes begin
  // to fail.
  refuse_writes = true;
  auto failed = access_token(true);
  EXPECT_EQ(failed,
            std::unexpected("Could not save holvik_refresh_token to the keychain: refused by the test"));
  // The service retired the stored token; the new access token is in use.
  EXPECT_EQ(fake.refresh_token_state(first), "retired");
  ASSERT_TRUE(auth->token);
  auto cached = access_token(false);
  EXPECT_EQ(cached, auth->token->token);
  EXPECT_EQ(stored(), first);

  refuse_writes = false;
  // Forced, because the access token from the failed call is still fresh and would be returned
  // without a renewal.
  auto renewed = access_token(true);
  ASSERT_TRUE(renewed) << renewed.error();
  const auto sent = refreshes_sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[1], first);  // the held one, not the retired one in the store
  EXPECT_EQ(fake.refresh_token_state(*stored()), "live");
  // Once the store accepts a token, the copy in memory must be gone.
  EXPECT_FALSE(auth->held_refresh_token);
}

}  // namespace
}  // namespace vespra::auth
