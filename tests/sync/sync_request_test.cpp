/*
 * Sends the sync client's push and pull requests from a device with an in-memory credential store
 * to a fake sync service, and checks both what the caller gets back and what went over the wire. A
 * test scripts the fake's answers for a route, runs the request on the runtime, then compares the
 * page, the answer or the error sentence and looks at the requests the fake recorded. A request
 * that finds no access token renews it first with the refresh token from the device's keychain, so
 * renewals are counted beside the requests. Scripts and recorded requests stay in the fake for the
 * length of a test, so a test with several cases has to clear them itself.
 */
#include "sync/sync_request.h"

#include <gtest/gtest.h>

#include "sync_test_support.h"

namespace vespra::sync {
namespace {

using test::Device;

// The error sentences are compared whole, so a new wording in the client needs the same change
// here.
const std::string kSignedOut = "You're signed out. Sign in again in Settings \u2192 Account.";
const std::string kOffline = "Can't reach Holvik. Check your connection and try again.";

class SyncRequest : public ::testing::Test {
 protected:
  // `body` is captured by reference: a temporary such as one_version() lives until the whole
  // expression that calls push() has ended.
  std::expected<PushResponse, std::string> push(const PushBody& body, std::chrono::milliseconds limit = kSyncRequestLimit) {
    return device.run<std::expected<PushResponse, std::string>>(
        [this, &body, limit] { return post_sync_push(*device.auth, body, limit); });
  }
  std::expected<PullPage, std::string> pull(std::int64_t cursor) {
    return device.run<std::expected<PullPage, std::string>>(
        [this, cursor] { return get_sync_pull(*device.auth, cursor); });
  }
  Json bearers(const std::string& route) {
    Json out = Json::array();
    for (const Json& r : fake.requests(route)) out.push_back(r["headers"]["authorization"]);
    return out;
  }

  fakes::FakeSyncService fake;
  testing::TempDir dir;
  Runtime runtime{2};
  // Declared last because its constructor signs in through `fake` and `runtime` and opens a file
  // in `dir`. It is therefore destroyed first and closes its pool while those three still exist.
  Device device{fake, runtime, dir / "vespra.db"};
};

// Fixed ids and a fixed time make two calls give equal bodies, so StatusTable can compare the text
// sent with one written afresh.
PushBody one_version() {
  PushBody body;
  body.versions.push_back({test::uuid(1), test::uuid(2), "text", "2024-01-01T00:00:00.000Z"});
  return body;
}

TEST_F(SyncRequest, StatusTable) {
  const Json json_headers = {{"Content-Type", "application/json"}};
  struct Case {
    const char* name;
    // Used up one per request. After the last one the fake answers by itself, which is how the 401
    // in the second case is followed by a success.
    Json push_answers;     // scripted answers of the push route
    // Only whether this is empty counts: if it isn't, the loop below scripts its own pair of
    // answers for the renewal.
    Json refresh_answers;  // of the token renewal
    std::string outcome;   // the sentence, or "" for the answer of the fake
    int pushes;            // push requests sent (-1: one or two)
    // At least 1 in each case, as the loop drops the access token before the push. A 401 forces
    // another renewal, which makes 2.
    int refreshes;         // renewals sent
  };
  // A 401 earns one resend and no more. With a refused renewal there is no token to resend with,
  // so one push and two renewals are seen; with two 401s the resend goes out, is refused too, and
  // the result is the signed-out sentence after two of each.
  const Case cases[] = {
      {"200", Json::array(), Json::array(), "", 1, 1},
      {"401, then 200 after a forced renewal", Json::array({{{"status", 401}}}), Json::array(), "", 2, 2},
      {"401 with a refused renewal", Json::array({{{"status", 401}}}), Json::array({Json::object()}), kSignedOut, 1, 2},
      {"401 twice", Json::array({{{"status", 401}}, {{"status", 401}}}), Json::array(), kSignedOut, 2, 2},
      {"429", Json::array({{{"status", 429}}}), Json::array(), std::string(kTooOften), 1, 1},
      {"503 with a JSON error", Json::array({{{"status", 503}, {"body", R"({"error":"down for upkeep"})"}, {"headers", json_headers}}}),
       Json::array(), "down for upkeep", 1, 1},
      {"500 with error_description", Json::array({{{"status", 500}, {"body", R"({"error":"e","error_description":"d"})"}}}),
       Json::array(), "d", 1, 1},
      {"502 with HTML", Json::array({{{"status", 502}, {"body", "<html><body>Bad gateway</body></html>"}}}),
       Json::array(), "Sync error (HTTP 502)", 1, 1},
      {"2xx that is not JSON", Json::array({{{"status", 200}, {"body", "<html>"}}}), Json::array(),
       "error decoding response body: not valid JSON at byte 1", 1, 1},
      {"2xx without an object", Json::array({{{"status", 200}, {"body", "[]"}}}), Json::array(),
       "error decoding response body: invalid type: sequence, expected struct PushResponse", 1, 1},
      // curl sends once more by itself when a reused connection gives nothing back.
      {"the connection dropped before an answer", Json::array({{{"close", true}}, {{"close", true}}}), Json::array(),
       "Empty reply from server", -1, 1},
      {"the body cut mid-way", Json::array({{{"cut", true}}}), Json::array(), "", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.auth->token.reset();  // every case renews first
    // Stores a new refresh token, so a case whose renewal was refused leaves nothing behind for
    // the next one.
    device.sign_in(fake);
    fake.clear_requests();
    fake.script("push", c.push_answers);
    // A refused renewal: the fake's own refusal of a token it retired.
    if (!c.refresh_answers.empty())
      fake.script("refresh", Json::array({Json::object(), {{"status", 401}, {"body", R"({"error":"invalid_token"})"}}}));
    // With a refused renewal, the empty first entry lets the opening renewal through, so the push
    // is sent; the 401 then meets the renewal that the push's own 401 forces.
    auto answer = push(one_version());
    // The cut body also has an empty outcome but must fail. It is picked out by name because
    // either of two error texts is accepted for it.
    if (c.outcome.empty() && std::string(c.name) != "the body cut mid-way") {
      EXPECT_TRUE(answer) << answer.error();
    } else if (std::string(c.name) == "the body cut mid-way") {
      ASSERT_FALSE(answer);
      EXPECT_TRUE(answer.error().starts_with("error reading the response body") ||
                  answer.error().find("transfer closed") != std::string::npos)
          << answer.error();
    } else {
      EXPECT_EQ(answer, std::unexpected(c.outcome));
    }
    // Drops answers the case left over. If curl doesn't retry the dropped connection, one of the
    // two `close` entries remains and would hit the next case's push.
    fake.unscript("push");
    const Json pushes = fake.requests("push");
    if (c.pushes >= 0) {
      EXPECT_EQ(pushes.size(), static_cast<std::size_t>(c.pushes));
    }
    EXPECT_EQ(fake.requests("refresh").size(), static_cast<std::size_t>(c.refreshes));
    // A resend carries the same body and a new token.
    if (pushes.size() == 2 && c.pushes == 2) {
      // Asking for `c.pushes == 2` as well leaves out the dropped connection, where curl itself
      // repeats the request with the same token.
      EXPECT_EQ(pushes[0]["body"], pushes[1]["body"]);
      EXPECT_NE(pushes[0]["headers"]["authorization"], pushes[1]["headers"]["authorization"]);
    }
    for (const Json& p : pushes) {
      EXPECT_EQ(p["headers"]["content-type"], "application/json");
      EXPECT_EQ(p["headers"]["user-agent"], "Vespra/0.7.0");
      EXPECT_EQ(p["body"], write_push_body(one_version()));
    }
  }
  EXPECT_EQ(fake.problems(), Json::array());
}

TEST_F(SyncRequest, NoTokenNoRequest) {
  // Both tokens have to go: with the refresh token still in the keychain, the client would renew
  // and then send.
  device.auth->token.reset();
  auto cleared = device.run<Keychain::WriteResult>(
      [this] { return keychain_write(*device.keychain, std::string(auth::kRefreshTokenEntry), std::string()); });
  ASSERT_TRUE(cleared);
  EXPECT_EQ(push(one_version()), std::unexpected(kSignedOut));
  EXPECT_EQ(pull(0), std::unexpected(kSignedOut));
  EXPECT_EQ(fake.requests("push").size() + fake.requests("pull").size(), 0u);
}

TEST_F(SyncRequest, AHeldAnswerRunsOutOfTime) {
  fake.script("push", Json::array({{{"hang", true}}}));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(push(one_version(), std::chrono::milliseconds(300)), std::unexpected(kOffline));
  // Wide enough for a slow machine, yet far below the 30 s that Device::run waits by default, so
  // it was the 300 ms limit that ended the request.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  fake.release();
}

TEST_F(SyncRequest, PullAsksWithTheCursorAndReadsThePage) {
  // The 401 makes the client renew and ask again. Both requests must carry the same cursor, here a
  // negative one to show that it is sent as given, and different tokens.
  fake.script("pull", Json::array({{{"status", 401}}, {{"status", 200}, {"body", R"({"cursor":12,"hasMore":true})"}}}));
  auto page = pull(-5);
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->cursor, 12);
  EXPECT_TRUE(page->has_more);
  const Json pulls = fake.requests("pull");
  ASSERT_EQ(pulls.size(), 2u);
  EXPECT_EQ(pulls[0]["target"], "/api/sync/pull?cursor=-5");
  EXPECT_EQ(pulls[1]["target"], "/api/sync/pull?cursor=-5");
  EXPECT_EQ(pulls[0]["method"], "GET");
  EXPECT_EQ(pulls[0]["body"], "");
  EXPECT_NE(pulls[0]["headers"]["authorization"], pulls[1]["headers"]["authorization"]);

  // The two answers scripted earlier are used up, so this one meets the next pull. A 200 without
  // `hasMore` is an error and doesn't count as the last page.
  fake.script("pull", Json::array({{{"status", 200}, {"body", R"({"cursor":12})"}}}));
  EXPECT_EQ(pull(0), std::unexpected(std::string("error decoding response body: missing field `hasMore`")));
  fake.script("pull", Json::array({{{"status", 503}, {"body", "not json"}}}));
  EXPECT_EQ(pull(0), std::unexpected(std::string("Sync error (HTTP 503)")));
}

}  // namespace
}  // namespace vespra::sync
