#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/model_list.h"
#include "providers/models_test_support.h"
#include "platform/async_test_support.h"
#include "providers/provider_client.h"

namespace vespra {
namespace {

using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using fakes::FakeResponse;
using providers::fetch_model_list;
using providers::ProviderKind;
using testing::connection_to;
using testing::in_turn;
using testing::json_response;

// "id=name" entries joined with ", ", or "error: " and the sentence.
std::string list(ProviderKind kind, const std::string& base, std::chrono::milliseconds page_limit = 30s) {
  Runtime rt(1);
  auto r = test::run_on<std::expected<std::vector<providers::ModelListEntry>, std::string>>(rt, [&] {
    return fetch_model_list(providers::build_provider_client(), connection_to(base, kind), page_limit);
  });
  if (!r) return "error: " + r.error();
  std::string out;
  for (const auto& e : *r) out += (out.empty() ? "" : ", ") + e.id + "=" + e.name;
  return out;
}

std::vector<std::string> targets(const FakeHttpServer& fake) {
  std::vector<std::string> out;
  for (const auto& r : fake.requests()) out.push_back(r.method + " " + r.target);
  return out;
}

Json claude_page(std::vector<std::string> ids, std::optional<std::string> last_id) {
  Json data = Json::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"display_name", "Name " + id}});
  Json page{{"data", data}, {"has_more", last_id.has_value()}};
  if (last_id) page["last_id"] = *last_id;
  return page;
}

TEST(FetchModelList, AnthropicPagesInOrderWithoutSortingOrDeduplication) {
  FakeHttpServer fake(in_turn({json_response(200, claude_page({"b", "a"}, "a")),
                               json_response(200, claude_page({"", "c", "a"}, "c")),
                               json_response(200, claude_page({"d"}, std::nullopt))}));
  EXPECT_EQ(list(ProviderKind::claude, fake.base_url()), "b=Name b, a=Name a, c=Name c, a=Name a, d=Name d");
  EXPECT_EQ(targets(fake),
            (std::vector<std::string>{"GET /v1/models?limit=1000", "GET /v1/models?limit=1000&after_id=a",
                                      "GET /v1/models?limit=1000&after_id=c"}));
  const auto first = fake.requests().front();
  EXPECT_EQ(first.header("x-api-key"), "sk-test");
  EXPECT_EQ(first.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(first.body, "");
}

TEST(FetchModelList, StopsAfterTenPages) {
  FakeHttpServer fake(in_turn({json_response(200, claude_page({"m"}, "next"))}));
  EXPECT_EQ(
      list(ProviderKind::claude, fake.base_url()),
      "m=Name m, m=Name m, m=Name m, m=Name m, m=Name m, m=Name m, m=Name m, m=Name m, m=Name m, m=Name m");
  EXPECT_EQ(fake.requests().size(), 10u);
}

TEST(FetchModelList, GeminiCursorIsSanitisedAndKeyHeaderSent) {
  auto model = [](const char* name) {
    return Json{{"name", name}, {"supportedGenerationMethods", {"generateContent"}}};
  };
  FakeHttpServer fake(
      in_turn({json_response(200, {{"models", {model("models/g1")}}, {"nextPageToken", "a+b/c==&x#"}}),
               json_response(200, {{"models", {model("models/g2")}}})}));
  EXPECT_EQ(list(ProviderKind::gemini, fake.base_url()), "g1=g1, g2=g2");
  EXPECT_EQ(targets(fake), (std::vector<std::string>{"GET /v1beta/models?pageSize=1000",
                                                     "GET /v1beta/models?pageSize=1000&pageToken=abcx"}));
  EXPECT_EQ(fake.requests().front().header("x-goog-api-key"), "sk-test");
}

TEST(FetchModelList, OpenAiIsFilteredAndCustomKeptWhole) {
  const Json page{{"data",
                   {{{"id", "gpt-4o"}},
                    {{"id", "text-embedding-3-large"}},
                    {{"id", "whisper-1"}},
                    {{"id", ""}},
                    {{"id", "o4-mini"}},
                    {{"id", "gpt-4o-realtime-preview"}}}}};
  FakeHttpServer fake(in_turn({json_response(200, page)}));
  EXPECT_EQ(list(ProviderKind::openai, fake.base_url()), "gpt-4o=gpt-4o, o4-mini=o4-mini");
  EXPECT_EQ(list(ProviderKind::custom, fake.base_url() + "/v1"),
            "gpt-4o=gpt-4o, text-embedding-3-large=text-embedding-3-large, whisper-1=whisper-1, "
            "o4-mini=o4-mini, gpt-4o-realtime-preview=gpt-4o-realtime-preview");
  EXPECT_EQ(targets(fake), (std::vector<std::string>{"GET /v1/models", "GET /v1/models"}));
  EXPECT_EQ(fake.requests().front().header("authorization"), "Bearer sk-test");
}

TEST(FetchModelList, BodiesAndStatuses) {
  struct Case {
    const char* what;
    FakeResponse response;
    std::string result;
  };
  const std::string too_big = "{\"data\":[" + std::string(providers::kMaxModelListBytes, ' ') + "]}";
  const std::vector<Case> cases = {
      {"html with 200", FakeResponse::text(200, "<!doctype html><p>Welcome</p>", "text/html"),
       "error: Anthropic sent a model list Vespra can't read"},
      {"empty body", FakeResponse::text(200, ""), "error: Anthropic sent a model list Vespra can't read"},
      {"json then junk", json_response(200, claude_page({"a"}, std::nullopt)).piece("garbage"),
       "error: Anthropic sent a model list Vespra can't read"},
      {"too deep", FakeResponse::text(200, std::string(100000, '[')),
       "error: Anthropic sent a model list Vespra can't read"},
      {"too big", FakeResponse::text(200, too_big), "error: Anthropic sent a model list Vespra can't read"},
      {"wrong shape", json_response(200, {{"models", {{{"id", "x"}}}}}), ""},
      {"array", json_response(200, Json::array({{{"id", "x"}}})), ""},
      // Members the list is not read from are dropped while the page is parsed, however they look.
      {"other members",
       FakeResponse::text(200, "{\"meta\":" + std::string(1000, '[') + std::string(1000, ']') +
                                   ",\"data\":[{\"id\":\"a\",\"created\":{\"x\":[1,2,{\"id\":\"no\"}]},"
                                   "\"display_name\":\"A\",\"extra\":\"" +
                                   std::string(100000, 'e') +
                                   "\"},{\"id\":{\"id\":\"no\"}},{\"display_name\":\"n\",\"id\":\"b\"}],"
                                   "\"has_more\":false}"),
       "a=A, b=n"},
      {"bad utf-8 in a name",
       FakeResponse::text(200, "{\"data\":[{\"id\":\"a\",\"display_name\":\"b\xff\"}]}"), "a=b\xEF\xBF\xBD"},
      {"401",
       json_response(401, {{"error", {{"type", "authentication_error"}, {"message", "invalid x-api-key"}}}}),
       "error: Anthropic rejected the API key (401). Check it in Settings: invalid x-api-key"},
      {"503 html", FakeResponse::text(503, "<html>down</html>", "text/html"),
       "error: Anthropic is having problems (503)"},
      {"302", FakeResponse::text(302, ""), "error: Anthropic is having problems (302)"},
  };
  for (const auto& c : cases) {
    FakeHttpServer fake(in_turn({c.response}));
    EXPECT_EQ(list(ProviderKind::claude, fake.base_url()), c.result) << c.what;
  }
}

TEST(FetchModelList, AFailingPageFailsTheWholeList) {
  FakeHttpServer fake(in_turn({json_response(200, claude_page({"a"}, "a")), FakeResponse::text(429, "")}));
  EXPECT_EQ(list(ProviderKind::claude, fake.base_url()),
            "error: Anthropic: rate limit or quota reached (429)");
  EXPECT_EQ(fake.requests().size(), 2u);
}

TEST(FetchModelList, ThePageLimitCoversHeadAndBody) {
  FakeResponse slow_head = json_response(200, claude_page({"a"}, std::nullopt));
  slow_head.head_delay = 3s;
  FakeResponse slow_body;
  slow_body.framing = FakeResponse::Framing::chunked;
  slow_body.piece("{\"data\":[").piece("]}", 3s);
  for (const auto& response : {slow_head, slow_body}) {
    FakeHttpServer fake(in_turn({response}));
    EXPECT_EQ(list(ProviderKind::claude, fake.base_url(), 300ms), "error: Anthropic timed out");
  }
}

TEST(FetchModelList, ConnectionFailures) {
  const std::string base = testing::refused_base();
  EXPECT_EQ(list(ProviderKind::ollama, base), "error: Can't reach Ollama at " + base + ". Is it running?");
  EXPECT_TRUE(
      list(ProviderKind::openai, base).starts_with("error: Can't connect to OpenAI (" + base + "): "));

  FakeResponse cut = FakeResponse::text(200, "{\"data\":[");
  cut.headers.emplace_back("Content-Length", "1000");
  cut.cut = true;
  FakeHttpServer fake(in_turn({cut}));
  EXPECT_TRUE(list(ProviderKind::claude, fake.base_url()).starts_with("error: Anthropic request failed: "));
}

TEST(FetchModelList, OllamaNamesAreIdAndName) {
  FakeHttpServer fake(
      in_turn({json_response(200, {{"models", {{{"name", "llama3:8b"}}, {{"name", "qwen3"}}}}})}));
  EXPECT_EQ(list(ProviderKind::ollama, fake.base_url()), "llama3:8b=llama3:8b, qwen3=qwen3");
  EXPECT_EQ(targets(fake), std::vector<std::string>{"GET /api/tags"});
  EXPECT_FALSE(fake.requests().front().header("authorization"));
}

}  // namespace
}  // namespace vespra
