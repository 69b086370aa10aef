// The share commands through the router, against the fake API service, with the real HTTP layer
// and the real credential store of the test session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "auth/service_errors.h"
#include "support/services_test.h"
#include "support/test_app.h"

namespace vespra {
namespace {

using testing::TestApp;

const std::string kSignedOut(auth::kSignedOut);
const std::string kNotALink = "That isn't a share link.";

// The helpers read the fake's request log, which keeps growing through a test and holds token
// renewals (route "refresh") beside the share routes. To judge one call, a test notes a size first
// and compares afterwards.
class ShareCommands : public testing::ServicesTest {
 protected:
  // The routes of the requests the fake received, in order.
  std::vector<std::string> routes() {
    std::vector<std::string> out;
    for (const Json& r : fake.requests()) out.push_back(r["route"]);
    return out;
  }
  // `seen` must be an earlier size of this same log: the subtraction is unsigned, so a larger
  // number would wrap to a huge count instead of going negative.
  std::size_t requests_since(std::size_t seen) { return fake.requests().size() - seen; }
};

// The request of a share_create call whose `expiresInDays` is the given JSON text ("" leaves it out).
Json create_args(const std::string& days, const std::string& extra = "") {
  // Built as text rather than from Json values, so a number reaches the parser exactly as the test
  // spells it: "1e3", "1.5" and "4294967296" stay distinct cases. `extra` is appended as it stands
  // and must bring its own comma: days "7" with the folderId extra ends in
  // `"expiresInDays":7,"folderId":"f-1"}`.
  const std::string request =
      R"({"promptId":"p-1","title":"Café menu","description":"D","content":"Write {{dish}}","tags":["food","fr"])" +
      (days.empty() ? "" : R"(,"expiresInDays":)" + days) + extra + "}";
  return Json::parse(R"({"request":)" + request + "}");
}

TEST_F(ShareCommands, CreateReadsTheRequestStrictlyAndSendsItInOrder) {
  sign_in();
  TestApp t;
  // Ends in a comma because each row completes it with its own expiresInDays. The body is compared
  // as text, so the order of the keys counts too, not just the parsed content.
  const std::string head =
      R"({"promptId":"p-1","title":"Café menu","description":"D","content":"Write {{dish}}","tags":["food","fr"],)";
  struct Accepted {
    const char* what;
    Json args;
    std::string body;  // exactly as the fake must receive it
  };
  // An absent number of days and an explicit null are both sent as null, while 0 stays 0.
  // 4294967295 is the largest value that 32 unsigned bits hold. The unknown folderId is accepted
  // but not passed on, and empty strings and an empty tag list go out as they are.
  const std::vector<Accepted> accepted = {
      {"null", create_args("null"), head + R"("expiresInDays":null})"},
      {"absent", create_args(""), head + R"("expiresInDays":null})"},
      {"0", create_args("0"), head + R"("expiresInDays":0})"},
      {"7", create_args("7"), head + R"("expiresInDays":7})"},
      {"largest", create_args("4294967295"), head + R"("expiresInDays":4294967295})"},
      {"extra folderId", create_args("7", R"(,"folderId":"f-1")"), head + R"("expiresInDays":7})"},
      {"empty fields",
       Json::parse(R"({"request":{"promptId":"","title":"","description":"","content":"","tags":[]}})"),
       R"({"promptId":"","title":"","description":"","content":"","tags":[],"expiresInDays":null})"},
  };
  for (const auto& c : accepted) {
    // Counted before the call, so the size check below proves that this call sent exactly one
    // request and that back() is that request, not one left from an earlier row.
    const std::size_t seen = fake.requests("shareCreate").size();
    auto a = t.call("share_create", c.args);
    ASSERT_TRUE(a.ok) << c.what << ": " << a.value;
    const Json sent = fake.requests("shareCreate");
    ASSERT_EQ(sent.size(), seen + 1) << c.what;
    EXPECT_EQ(sent.back()["body"], c.body) << c.what;
    EXPECT_EQ(sent.back()["headers"]["content-type"], "application/json") << c.what;
    EXPECT_EQ(a.value["url"],
              fmt::format("https://vespra.holvik.com/p/{}", a.value["slug"].get<std::string>()));
  }
  EXPECT_EQ(fake.problems(), Json::array());

  const std::string prefix = "invalid args `request` for command `share_create`: ";
  struct Refused {
    const char* what;
    Json args;
    std::string sentence;
  };
  // 4294967296 is one past the largest accepted number. 1e3 is whole in value, yet its spelling
  // makes it floating point to the parser, so it is refused like 1.5. A bad element of tags is
  // reported under the field's name, without its position.
  const std::vector<Refused> refused = {
      {"too large", create_args("4294967296"),
       prefix + "invalid value: integer `4294967296`, expected u32 for field `expiresInDays`"},
      {"negative", create_args("-1"),
       prefix + "invalid value: integer `-1`, expected u32 for field `expiresInDays`"},
      {"fraction", create_args("1.5"),
       prefix + "invalid type: floating point, expected u32 for field `expiresInDays`"},
      {"exponent", create_args("1e3"),
       prefix + "invalid type: floating point, expected u32 for field `expiresInDays`"},
      {"text", create_args(R"("7")"),
       prefix + "invalid type: string, expected u32 for field `expiresInDays`"},
      {"boolean", create_args("true"),
       prefix + "invalid type: boolean, expected u32 for field `expiresInDays`"},
      {"missing tags",
       Json::parse(R"({"request":{"promptId":"p","title":"t","description":"d","content":"c"}})"),
       prefix + "missing field `tags`"},
      {"mistyped tag",
       Json::parse(
           R"({"request":{"promptId":"p","title":"t","description":"d","content":"c","tags":["a",1]}})"),
       prefix + "invalid type: integer, expected a string for field `tags`"},
      {"title a number",
       Json::parse(R"({"request":{"promptId":"p","title":5,"description":"d","content":"c","tags":[]}})"),
       prefix + "invalid type: integer, expected a string for field `title`"},
      {"not an object", Json::parse(R"({"request":[]})"),
       prefix + "invalid type: sequence, expected struct ShareCreate"},
      {"no request", Json::object(), prefix + "command share_create missing required key request"},
  };
  // Taken over all routes, not just shareCreate, so a token renewal set off by a refused request
  // would be counted as well.
  const std::size_t seen = fake.requests().size();
  for (const auto& c : refused) {
    auto a = t.call("share_create", c.args);
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_EQ(a.value, c.sentence) << c.what;
  }
  EXPECT_EQ(requests_since(seen), 0u) << "a refused request sends nothing, not even a renewal";
}

TEST_F(ShareCommands, StatusesBecomeSentences) {
  sign_in();
  TestApp t;
  ASSERT_TRUE(t.call("share_list").ok);  // the access token is cached from here on
  const Json html = {{"status", 500},
                     {"body", "<html><body>Internal error</body></html>"},
                     {"headers", {{"Content-Type", "text/html"}}}};
  // The body travels as a string: text is passed unchanged, anything else is dumped to JSON text
  // first, and a null body leaves the key out.
  const auto answer = [](int status, Json body = nullptr) {
    Json a = {{"status", status}};
    if (!body.is_null()) a["body"] = body.is_string() ? body : Json(body.dump());
    return a;
  };
  struct Row {
    const char* what;
    Json answers;          // of the share list route
    std::string sentence;  // "" for success
    std::size_t list_requests;
    std::size_t renewals;
  };
  // A 401 leads to one renewal and one repeat, and a second 401 ends the call as signed out. The
  // first row scripts just the 401; the repeat gets the fake's own answer. The other statuses are
  // not repeated. error_description wins over error, and without a JSON error body the sentence
  // falls back to the status number.
  const std::vector<Row> rows = {
      {"401 then 200", Json::array({answer(401)}), "", 2, 1},
      {"401 twice", Json::array({answer(401), answer(401)}), kSignedOut, 2, 1},
      {"404", Json::array({answer(404)}), "That link doesn't exist.", 1, 0},
      {"410", Json::array({answer(410)}), "This link has expired or was turned off by its owner.", 1, 0},
      {"429", Json::array({answer(429)}), "Too many requests. Wait a minute and try again.", 1, 0},
      {"500 with error", Json::array({answer(500, Json{{"error", "database is down"}})}), "database is down",
       1, 0},
      {"500 with error_description",
       Json::array(
           {answer(500, Json{{"error", "server_error"}, {"error_description", "Try later, please."}})}),
       "Try later, please.", 1, 0},
      {"500 with HTML", Json::array({html}), "Vespra server error (HTTP 500)", 1, 0},
      {"503 without a body", Json::array({answer(503)}), "Vespra server error (HTTP 503)", 1, 0},
      {"302 elsewhere",
       Json::array({Json{{"status", 302}, {"headers", {{"Location", fake.base_url() + "/elsewhere"}}}}}),
       "Vespra server error (HTTP 302)", 1, 0},
  };
  for (const auto& row : rows) {
    const std::size_t lists = fake.requests("shareList").size();
    const std::size_t renewals = fake.requests("refresh").size();
    fake.script("shareList", row.answers);
    auto a = t.call("share_list");
    if (row.sentence.empty()) {
      EXPECT_TRUE(a.ok) << row.what << ": " << a.value;
      EXPECT_TRUE(a.value.is_array()) << row.what;
    } else {
      EXPECT_FALSE(a.ok) << row.what;
      EXPECT_EQ(a.value, row.sentence) << row.what;
    }
    EXPECT_EQ(fake.requests("shareList").size() - lists, row.list_requests) << row.what;
    EXPECT_EQ(fake.requests("refresh").size() - renewals, row.renewals) << row.what;
  }
  EXPECT_EQ(fake.requests("other"), Json::array()) << "the redirect's target receives nothing";
  // The renewal between the two answers was a forced one: each rotates the refresh token.
  const std::vector<std::string> r = routes();
  // The first two requests are the renewal and the list of the priming call, so the search starts
  // at index 2 and finds the first row's 401. The log there reads shareList, refresh, shareList:
  // the renewal lies between the refused try and its repeat.
  const auto first_401 = std::find(r.begin() + 2, r.end(), "shareList");
  ASSERT_NE(first_401, r.end());
  EXPECT_EQ(*(first_401 + 1), "refresh");
  EXPECT_EQ(*(first_401 + 2), "shareList");
}

TEST_F(ShareCommands, AnswersAreReadStrictly) {
  sign_in();
  TestApp t;
  // Takes the body as text, since some rows could not be written as a Json value: one repeats a
  // key, another is no JSON at all. The status is 200 throughout, so a failure comes from reading
  // the body.
  const auto body = [](const std::string& text) {
    return Json::array({Json{{"status", 200}, {"body", text}}});
  };
  const std::string info_head =
      R"({"slug":"AbCdE12345","url":"https://vespra.holvik.com/p/AbCdE12345","promptId":"p-1","title":"T",)"
      R"("createdAt":"2026-01-02T03:04:05.000Z","updatedAt":"2026-01-02T03:04:05.000Z")";
  // What the command returns for that answer: expiresAt is filled in as null when the service
  // leaves it out, and an unknown key such as views is dropped.
  const Json info_out = {{"slug", "AbCdE12345"},
                         {"url", "https://vespra.holvik.com/p/AbCdE12345"},
                         {"promptId", "p-1"},
                         {"title", "T"},
                         {"createdAt", "2026-01-02T03:04:05.000Z"},
                         {"updatedAt", "2026-01-02T03:04:05.000Z"},
                         {"expiresAt", nullptr}};
  struct Row {
    const char* what;
    const char* route;
    const char* command;
    std::string answer;
    Json expected;  // a string: the failure's sentence
    bool ok;
  };
  const Json list_without_expiry = Json::array({info_out});
  // expiresAt may be absent or null and comes out null either way, whereas tags may be absent,
  // giving an empty list, but null is refused. One bad element fails the whole list, and elements
  // are counted from 0, so the second is `element 1`. For a body that is not JSON the sentence
  // gives the position without quoting the text.
  const std::vector<Row> rows = {
      {"ShareInfo without expiresAt", "shareList", "share_list", "[" + info_head + "}]", list_without_expiry,
       true},
      {"ShareInfo with expiresAt null and an unknown key", "shareList", "share_list",
       "[" + info_head + R"(,"expiresAt":null,"views":3}])", list_without_expiry, true},
      {"a list with one bad element", "shareList", "share_list", "[" + info_head + "}," + R"({"slug":"x"}])",
       "error decoding response body: missing field `url` in element 1", false},
      {"a key twice", "shareList", "share_list", "[" + info_head + R"(,"title":"U"}])",
       "error decoding response body: a key occurs twice in one object", false},
      {"expiresAt a number", "shareList", "share_list", "[" + info_head + R"(,"expiresAt":5}])",
       "error decoding response body: invalid type: integer, expected a string for field `expiresAt` in "
       "element 0",
       false},
      {"not JSON", "shareList", "share_list", "<html>secret-token-abc</html>",
       "error decoding response body: not valid JSON at byte 1", false},
      {"an object instead of the list", "shareList", "share_list", info_head + "}",
       "error decoding response body: invalid type: map, expected a sequence", false},
      {"ShareInfo answered to create", "shareCreate", "share_create", info_head + "}", info_out, true},
      {"PublicShare without tags", "shareFetch", "share_fetch",
       R"({"slug":"AbCdE12345","title":"T","description":"","content":"c","updatedAt":"u"})",
       Json{{"slug", "AbCdE12345"},
            {"title", "T"},
            {"description", ""},
            {"content", "c"},
            {"tags", Json::array()},
            {"updatedAt", "u"},
            {"expiresAt", nullptr}},
       true},
      {"PublicShare without content", "shareFetch", "share_fetch",
       R"({"slug":"AbCdE12345","title":"T","description":"","tags":[],"updatedAt":"u"})",
       "error decoding response body: missing field `content`", false},
      {"PublicShare with tags null", "shareFetch", "share_fetch",
       R"({"slug":"AbCdE12345","title":"T","description":"","content":"c","tags":null,"updatedAt":"u"})",
       "error decoding response body: invalid type: null, expected a sequence for field `tags`", false},
  };
  for (const auto& row : rows) {
    fake.script(row.route, body(row.answer));
    // The arguments must be valid for their command, or it would refuse them before sending and
    // the scripted answer would go unread.
    Json args = Json::object();
    if (std::string(row.command) == "share_fetch") args = {{"slug", "AbCdE12345"}};
    if (std::string(row.command) == "share_create") args = create_args("null");
    auto a = t.call(row.command, args);
    EXPECT_EQ(a.ok, row.ok) << row.what << ": " << a.value;
    EXPECT_EQ(a.value, row.expected) << row.what;
  }
}

TEST_F(ShareCommands, SlugsAreCheckedBeforeAnythingIsSent) {
  sign_in();  // signed in with an empty token cache: a request would renew first
  TestApp t;
  // A valid slug, such as AbCdE12345, is ten ASCII letters and digits. Several rows are ten bytes
  // long but contain a dash, an underscore, a space or a non-ASCII letter, so a check of the
  // length alone would let them pass. The \xC3\xA9 literal is split because a hex escape takes in
  // the hex digits that follow and would swallow 1234.
  const std::vector<std::string> slugs = {"abc",
                                          "AbCdE1234",
                                          "AbCdE123456",
                                          "AbCdE-1234",
                                          "AbCdE_1234",
                                          "AbCd\xC3\xA9"
                                          "1234",  // 10 bytes, one of them not ASCII
                                          " AbCdE1234",
                                          "AbCdE1234 ",
                                          "",
                                          "AbCdE12345/"};
  for (const char* command : {"share_revoke", "share_fetch"}) {
    for (const auto& slug : slugs) {
      auto a = t.call(command, Json{{"slug", slug}});
      EXPECT_FALSE(a.ok) << command << " " << slug;
      EXPECT_EQ(a.value, kNotALink) << command << " " << slug;
    }
    auto missing = t.call(command);
    EXPECT_EQ(
        missing.value,
        fmt::format("invalid args `slug` for command `{0}`: command {0} missing required key slug", command));
  }
  EXPECT_EQ(fake.requests(), Json::array()) << "no renewal and no request";
}

TEST_F(ShareCommands, FetchCarriesNoTokenEvenWhenSignedIn) {
  sign_in();
  TestApp t;
  // Gets an access token into the cache first, so the missing authorization header on the fetches
  // below shows that the token is withheld, not that there was none to send.
  ASSERT_TRUE(t.call("share_list").ok);
  fake.add_share({{"slug", "Pub1icAbcd"},
                  {"title", "Haiku"},
                  {"content", "Write about {{season}}"},
                  {"tags", {"poetry"}}});
  auto fetched = t.call("share_fetch", Json{{"slug", "Pub1icAbcd"}});
  ASSERT_TRUE(fetched.ok) << fetched.value;
  EXPECT_EQ(fetched.value["content"], "Write about {{season}}");
  EXPECT_EQ(fetched.value["tags"], Json::array({"poetry"}));

  // A 401 to the fetch is the signed-out sentence, without a renewal or a second try.
  fake.script("shareFetch", Json::array({Json{{"status", 401}}}));
  auto refused = t.call("share_fetch", Json{{"slug", "Pub1icAbcd"}});
  EXPECT_EQ(refused.value, kSignedOut);

  const Json fetches = fake.requests("shareFetch");
  ASSERT_EQ(fetches.size(), 2u);
  for (const Json& r : fetches) {
    EXPECT_FALSE(r["headers"].contains("authorization")) << r["target"];
    EXPECT_EQ(r["headers"]["user-agent"], "Vespra/0.7.0");
  }
  // The counterpart to the loop: the same app does send the header with share_list. The single
  // renewal below belongs to that call, so the 401 to the fetch added none.
  EXPECT_TRUE(fake.requests("shareList")[0]["headers"].contains("authorization"));
  EXPECT_EQ(fake.requests("refresh").size(), 1u);
}

TEST_F(ShareCommands, PublishListTurnOffAndFetch) {
  TestApp t;
  // Nobody signed in: the three account commands fail at once, the public fetch still goes out.
  EXPECT_EQ(t.call("share_list").value, kSignedOut);
  EXPECT_EQ(t.call("share_create", create_args("7")).value, kSignedOut);
  EXPECT_EQ(t.call("share_revoke", Json{{"slug", "AbCdE12345"}}).value, kSignedOut);
  EXPECT_EQ(t.call("share_fetch", Json{{"slug", "AbCdE12345"}}).value, "That link doesn't exist.");
  EXPECT_EQ(routes(), std::vector<std::string>{"shareFetch"});

  // The app is already running and has answered as signed out, so the calls from here on also show
  // that it doesn't hold on to that answer.
  sign_in();
  auto created = t.call("share_create", create_args("7"));
  ASSERT_TRUE(created.ok) << created.value;
  const std::string slug = created.value["slug"];
  EXPECT_EQ(created.value["promptId"], "p-1");
  EXPECT_TRUE(created.value["expiresAt"].is_string());

  auto listed = t.call("share_list");
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(listed.value, Json::array({created.value}));

  auto shown = t.call("share_fetch", Json{{"slug", slug}});
  ASSERT_TRUE(shown.ok);
  EXPECT_EQ(shown.value["title"], "Café menu");

  // A link that was turned off is still told apart from one that doesn't exist: afterwards a fetch
  // gets the sentence of a 410, a second revoke that of a 404, and the list no longer shows it.
  auto revoked = t.call("share_revoke", Json{{"slug", slug}});
  EXPECT_TRUE(revoked.ok);
  EXPECT_EQ(revoked.value, Json(nullptr));
  EXPECT_EQ(fake.requests("shareRevoke").back()["target"], "/api/shares/" + slug);
  EXPECT_EQ(t.call("share_fetch", Json{{"slug", slug}}).value,
            "This link has expired or was turned off by its owner.");
  EXPECT_EQ(t.call("share_revoke", Json{{"slug", slug}}).value, "That link doesn't exist.");
  EXPECT_EQ(t.call("share_list").value, Json::array());
}

TEST_F(ShareCommands, NoConnectionIsTheNetworkSentence) {
  sign_in();
  // Set before TestApp is built, so the address is in place whenever the app reads it. Nothing
  // normally listens on port 1 of the loopback address, so connecting fails quickly instead of
  // waiting for a timeout.
  setenv("VESPRA_TEST_API_URL", "http://127.0.0.1:1", 1);
  TestApp t;
  const std::string offline = "Can't reach Holvik. Check your connection and try again.";
  // Being signed in matters here: otherwise share_list would answer with the signed-out sentence
  // before trying the network. The fetch needs no token, so it meets the failure on its own
  // request.
  EXPECT_EQ(t.call("share_list").value, offline);
  EXPECT_EQ(t.call("share_fetch", Json{{"slug", "AbCdE12345"}}).value, offline);
}

}  // namespace
}  // namespace vespra
