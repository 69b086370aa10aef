/*
 * Runs improve_prompt against a local server that plays scripted answers, and checks the outcome
 * together with the number of requests it took. The improve helper runs the coroutine to its end
 * and turns a result or an error into one string to compare. Together the cases fix the retry
 * rule: an answer that finishes without a usable object is asked for once more, while an HTTP
 * error, an error event, a timeout or a stream that breaks off is final.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/improve_request.h"
#include "providers/models_test_support.h"
#include "platform/async_test_support.h"
#include "providers/provider_client.h"

namespace vespra {
namespace {

using namespace std::chrono_literals;
using providers::improve_prompt;
using fakes::FakeHttpServer;
using fakes::FakeResponse;
using providers::ProviderKind;
using testing::anthropic_answer;
using testing::connection_to;
using testing::in_turn;

// The ImproveResult's JSON text, or "error: " and the sentence.
std::string improve(const std::string& base, std::chrono::milliseconds first_answer = 60s,
                    std::chrono::milliseconds read = 120s) {
  // Each call has its own runtime with one thread, so no work is carried from one case to the
  // next.
  Runtime rt(1);
  auto r = test::run_on<std::expected<providers::ImproveResult, std::string>>(rt, [&] {
    return improve_prompt(providers::build_provider_client(),
                          connection_to(base, ProviderKind::claude, first_answer, read), "the instruction");
  });
  if (!r) return "error: " + r.error();
  return dump_json(providers::to_json(*r));
}

// The model's answer and the expected result read the same because this object already has all
// three fields, trimmed and in output order. An answer holding only "  P  " shows the difference:
// it becomes P, with empty changes and why.
const std::string kGood = R"({"improved_prompt":"Better","changes":["a"],"why":"Clearer"})";
const std::string kGoodResult = R"({"improved_prompt":"Better","changes":["a"],"why":"Clearer"})";

TEST(ImprovePrompt, AnswersAndHowManyRequestsTheyTake) {
  struct Case {
    const char* what;
    // A script of one answer also serves the second request, as the cases named "twice" rely on.
    std::vector<FakeResponse> script;
    std::string result;
    // Tells a failure after a retry from one that was final at once; the sentence alone would not.
    std::size_t requests;
  };
  // The object is searched for inside the text: {not json} is passed over and the next brace
  // tried. Stopping at max_tokens is an error only if no complete object came before it. After two
  // failures the last one is reported, so "cut off, then no JSON" says no JSON. A stop reason is
  // enough to end an answer without message_stop; with neither, even a complete object is
  // rejected.
  const std::vector<Case> cases = {
      {"object wrapped in prose and a fence",
       {anthropic_answer("Here you go:\n```json\n" + kGood + "\n```\nEnjoy!")},
       kGoodResult,
       1},
      {"broken brace before a bare object",
       {anthropic_answer(R"(Sure. {not json} {"improved_prompt":"  P  "})")},
       R"({"improved_prompt":"P","changes":[],"why":""})",
       1},
      {"complete object, then the token limit",
       {anthropic_answer(kGood + " and more words", "max_tokens")},
       kGoodResult,
       1},
      {"no JSON, then a good answer",
       {anthropic_answer("Sorry, no."), anthropic_answer(kGood)},
       kGoodResult,
       2},
      {"blank improved prompt twice",
       {anthropic_answer(R"({"improved_prompt":"   "})")},
       "error: Claude's answer had no improved prompt in it. Try again.",
       2},
      {"cut off twice",
       {anthropic_answer(R"({"improved_prompt":"half)", "max_tokens")},
       "error: Claude's answer was cut off before it finished. Try again.",
       2},
      {"cut off, then no JSON",
       {anthropic_answer(R"({"improved_prompt":"half)", "max_tokens"), anthropic_answer("nothing")},
       "error: Claude's answer had no JSON in it. Try again.",
       2},
      {"401 is never asked again",
       {testing::json_response(401, {{"type", "error"}, {"error", {{"message", "invalid x-api-key"}}}})},
       "error: Anthropic rejected the API key (401). Check it in Settings: invalid x-api-key",
       1},
      {"a parse failure, then a 529",
       {anthropic_answer("no json"), FakeResponse::text(529, "")},
       "error: Anthropic is having problems (529)",
       2},
      {"error event in the stream",
       {FakeResponse::text(200, testing::sse({{"type", "error"}, {"error", {{"message", "Overloaded"}}}}),
                           "text/event-stream")},
       "error: Anthropic stopped with an error: Overloaded",
       1},
      {"stream closed before any end",
       {anthropic_answer(kGood, "", false)},
       "error: The connection closed before Anthropic finished",
       1},
      {"stop reason seen, message_stop missing",
       {anthropic_answer(kGood, "end_turn", false)},
       kGoodResult,
       1},
  };
  for (const auto& c : cases) {
    // A new server for each case, so the script and the request count start afresh.
    FakeHttpServer fake(in_turn(c.script));
    EXPECT_EQ(improve(fake.base_url()), c.result) << c.what;
    EXPECT_EQ(fake.requests().size(), c.requests) << c.what;
  }
}

TEST(ImprovePrompt, SendsTheFixedRequest) {
  FakeHttpServer fake(in_turn({anthropic_answer(kGood)}));
  ASSERT_EQ(improve(fake.base_url()), kGoodResult);
  const auto request = fake.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/messages");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header("x-api-key"), "sk-test");
  EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
  // Compared as text, so the key order matters: alphabetical, in the message as well as in the
  // outer object.
  EXPECT_EQ(request.body, R"({"max_tokens":8192,"messages":[{"content":"the instruction","role":"user"}],)"
                          R"("model":"claude-haiku-5-5","stream":true})");
}

TEST(ImprovePrompt, TimeLimitsOfTheConnection) {
  // The response head itself is 3 s late, ten times the limit used below, so the wait for the
  // first answer runs out.
  FakeResponse silent = anthropic_answer(kGood);
  silent.head_delay = 3s;
  // Here the head and two pieces arrive and the third is late, so the read limit ends it. at()
  // throws if the answer has fewer pieces, rather than leaving the case without its delay.
  FakeResponse stalls = anthropic_answer(kGood);
  stalls.pieces.at(2).delay = 3s;
  FakeResponse slow_error = FakeResponse::text(500, "{\"error\":{\"message\":\"boom\"}}");
  slow_error.pieces.at(0).delay = 3s;
  struct Case {
    FakeResponse response;
    std::string result;
  };
  const std::vector<Case> cases = {
      {silent, "error: Anthropic did not answer within 300 ms"},
      {stalls, "error: Anthropic stopped sending for 300 ms"},
      // An error body that does not come within the read limit counts as none.
      {slow_error, "error: Anthropic is having problems (500)"},
  };
  for (const auto& c : cases) {
    FakeHttpServer fake(in_turn({c.response}));
    // Both limits are 300 ms, so only the wording shows which one ran out: "did not answer" or
    // "stopped sending".
    EXPECT_EQ(improve(fake.base_url(), 300ms, 300ms), c.result);
    EXPECT_EQ(fake.requests().size(), 1u);
  }
}

TEST(ImprovePrompt, ConnectionFailures) {
  const std::string base = testing::refused_base();
  // Only the start is compared, as the reason after the colon depends on the system.
  EXPECT_TRUE(improve(base).starts_with("error: Can't connect to Anthropic (" + base + "): "))
      << improve(base);

  // Promises 100,000 bytes and closes long before that, so reading the body fails. The same answer
  // with an orderly close is the "stream closed before any end" case above, which gets another
  // sentence.
  FakeResponse cut = anthropic_answer(kGood, "", false);
  cut.framing = FakeResponse::Framing::content_length;
  cut.headers.emplace_back("Content-Length", "100000");
  cut.cut = true;
  FakeHttpServer fake(in_turn({cut}));
  EXPECT_TRUE(improve(fake.base_url()).starts_with("error: Anthropic request failed: "));
}

}  // namespace
}  // namespace vespra
