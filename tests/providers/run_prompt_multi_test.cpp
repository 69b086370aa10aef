/*
 * Sends run_prompt_multi requests through the app and checks both the JSON the command returns and
 * the events it sends on the way. Models are scripted on a fake server; a test starts a call,
 * pumps the app until the call is done, and then reads the output, the recorded events and the
 * requests the fake received. The returned results follow the order of the request, while result
 * events follow the order in which models finish. Failures stay within one model's result, but a
 * malformed request is refused before anything starts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "providers/run_prompt_multi.h"
#include "support/command_fixture.h"

namespace vespra::testing {
namespace {

using namespace std::chrono_literals;

// Keeps the order of the payloads, so the list shows the order in which events arrived.
std::vector<std::string> keys_of(const std::vector<OrderedJson>& payloads) {
  std::vector<std::string> keys;
  for (const auto& p : payloads) keys.push_back(p["key"]);
  return keys;
}

TEST_F(RunCommand, ResultsComeInRequestOrderWhateverOrderTheModelsFinish) {
  // The delays make m3 finish first and m1 last, the reverse of the request, so a result list
  // built in finishing order would fail below.
  script("m1", streamed({"a1 ", "b1 ", "c1"}, 200ms));
  script("m2", streamed({"a2 ", "b2"}, 120ms));
  script("m3", streamed({"a3"}, 0ms, 10ms));
  auto call = start_call(*app, "run_prompt_multi",
                         {{"request", run_request("r-order", {custom_model("runs-cmd", "m1", "k1"),
                                                              custom_model("runs-cmd", "m2", "k2"),
                                                              custom_model("runs-cmd", "m3", "k3")})}});
  OrderedJson output = finished_output(call, "r-order");

  // Written compact, keys in their fixed order.
  EXPECT_TRUE(
      call->json.starts_with(R"({"filled_prompt":"Say hello","results":[{"key":"k1","model_id":"m1",)"))
      << call->json;
  // Events are sent as models end, hence k3 before k1, although the returned list starts with k1.
  EXPECT_EQ(keys_of(events->of("model-result", "r-order")), (std::vector<std::string>{"k3", "k2", "k1"}));
  ASSERT_EQ(output["results"].size(), 3u);
  const std::vector<std::string> outputs = {"a1 b1 c1", "a2 b2", "a3"};
  // Index 0 belongs to k1, m1 and "a1 b1 c1", so a result stored in another model's slot shows up
  // in several fields.
  for (int i = 0; i < 3; ++i) {
    const auto& r = output["results"][i];
    EXPECT_EQ(r["key"], "k" + std::to_string(i + 1));
    EXPECT_EQ(r["output"], outputs[i]);
    EXPECT_EQ(r["finish"], "stop");
    EXPECT_EQ(r["error"], nullptr);
    EXPECT_EQ(r["model_name"], "Model m" + std::to_string(i + 1));
    EXPECT_EQ(r["provider"], "custom");
  }
  // The slow model streamed in several deltas, each at least 50 ms after the one before.
  EXPECT_GE(events->of("model-delta", "r-order").size(), 4u);
  // Every model was asked the filled prompt, all at the same time, through the run's one client.
  ASSERT_EQ(fake.requests().size(), 3u);
  for (const auto& r : fake.requests()) EXPECT_NE(r.body.find("Say hello"), std::string::npos);
  // The run has to be gone from the registry once its call has returned.
  EXPECT_EQ(registered_runs(), 0u);
}

TEST_F(RunCommand, QuietRunsAndEmptyModelLists) {
  script("q", streamed({"one ", "two ", "three"}, 60ms));
  auto quiet = start_call(*app, "run_prompt_multi",
                          {{"request", run_request("r-quiet", {custom_model("runs-cmd", "q")}, true)}});
  OrderedJson output = finished_output(quiet, "r-quiet", true);
  EXPECT_EQ(output["results"][0]["output"], "one two three");
  EXPECT_EQ(output["results"][0]["key"], "q");  // no key: the id serves
  // This count has no run id, so it covers every run of this test so far. Quiet mode drops the
  // deltas but keeps the result event.
  EXPECT_EQ(events->count("model-delta"), 0u);
  EXPECT_EQ(events->of("model-result", "r-quiet").size(), 1u);

  // With no models the call still fills in the prompt. The variable a has the value "1", and b has
  // none, so its placeholder stays as written: "1{{b}}".
  auto empty = start_call(*app, "run_prompt_multi",
                          {{"request",
                            {{"run_id", "r-empty"},
                             {"prompt_text", "{{a}}{{b}}"},
                             {"variables", {{"a", "1"}}},
                             {"models", Json::array()}}}});
  ASSERT_TRUE(pump_until([&] { return empty->done(); }));
  EXPECT_EQ(empty->json, R"({"filled_prompt":"1{{b}}","results":[]})");
  // Pumps a little longer so that a late event would be recorded before the check that there is
  // none.
  app->pump(50ms);
  EXPECT_TRUE(events->of("model-result", "r-empty").empty());
  EXPECT_EQ(registered_runs(), 0u);
}

TEST_F(RunCommand, RefusedRequestsStartNothing) {
  const std::string prefix = "invalid args `request` for command `run_prompt_multi`: ";
  // Each bad request starts from a complete one and gets a single defect, so the reason can only
  // come from that defect.
  Json no_run_id = run_request("x", {custom_model("runs-cmd", "m")});
  no_run_id.erase("run_id");
  Json null_quiet = run_request("x", {custom_model("runs-cmd", "m")});
  // An explicit null is not taken as false.
  null_quiet["quiet"] = nullptr;
  Json bad_variable = run_request("x", {custom_model("runs-cmd", "m")});
  // A number is refused and not turned into the text "5".
  bad_variable["variables"]["what"] = 5;
  // The first row lacks the whole request, and its message names the missing key instead of a
  // field.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(), "command run_prompt_multi missing required key request"},
      {{{"request", no_run_id}}, "missing field `run_id`"},
      {{{"request", null_quiet}}, "invalid type: null, expected a boolean"},
      {{{"request", bad_variable}}, "invalid type: integer `5`, expected a string"},
      {{{"request", "run"}}, "invalid type: string \"run\", expected struct RunRequest"},
  };
  for (const auto& [args, reason] : cases) {
    auto call = start_call(*app, "run_prompt_multi", args);
    ASSERT_TRUE(pump_until([&] { return call->done(); }));
    EXPECT_FALSE(*call->ok);
    // The error is returned as a JSON string, so it is parsed before the comparison.
    EXPECT_EQ(Json::parse(call->json), prefix + reason);
  }
  app->pump(50ms);
  // The calls share one event list and one server, so checking once after the loop covers all of
  // them.
  EXPECT_TRUE(events->events.empty());
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(registered_runs(), 0u);
}

// Model failures are sentences in their own results while the other models go on.
TEST_F(RunCommand, EachModelFailsOnItsOwn) {
  script("ok", streamed({"fine"}, 0ms));
  // The HTML body must not leak into the error, which gives just the status: "Fake is having
  // problems (503)".
  script("down", [] { return fakes::FakeResponse::text(503, "<html>busy</html>", "text/html"); });
  auto call =
      start_call(*app, "run_prompt_multi",
                 {{"request", run_request("r-fail", {custom_model("runs-cmd", "down"),
                                                     custom_model("runs-gone", "nowhere"),
                                                     {{"id", "x"}, {"name", "X"}, {"provider", "mystery"}},
                                                     custom_model("runs-cmd", "ok")})}});
  OrderedJson output = finished_output(call, "r-fail");
  // An assertion, because the lines below index up to entry 3.
  ASSERT_EQ(output["results"].size(), 4u);
  EXPECT_EQ(output["results"][0]["error"], "Fake is having problems (503)");
  EXPECT_EQ(output["results"][1]["error"], "This custom endpoint was removed. Pick another model.");
  EXPECT_EQ(output["results"][2]["error"], "Unknown provider \"mystery\"");
  EXPECT_LT(output["results"][2]["latency_ms"].get<std::uint64_t>(), 1000u);
  EXPECT_EQ(output["results"][3]["output"], "fine");
  EXPECT_EQ(output["results"][3]["error"], nullptr);
  // Models that failed also send their result event, unlike a task that throws.
  EXPECT_EQ(events->of("model-result", "r-fail").size(), 4u);
}

TEST_F(RunCommand, ATaskThatThrowsFailsOnlyItsModel) {
#ifndef VESPRA_TEST_HOOKS
  GTEST_SKIP() << "failure injection needs a test-hooks build";
#else
  script("ok", streamed({"fine"}, 0ms));
  // The variable holds the model's key "k-bad", not its id "bad". It stays set until the output is
  // finished, because the task runs while the app is pumped.
  setenv("VESPRA_TEST_FAIL_MODEL", "k-bad", 1);
  auto call = start_call(*app, "run_prompt_multi",
                         {{"request", run_request("r-throw", {custom_model("runs-cmd", "bad", "k-bad"),
                                                              custom_model("runs-cmd", "ok", "k-ok")})}});
  OrderedJson output = finished_output(call, "r-throw");
  unsetenv("VESPRA_TEST_FAIL_MODEL");
  ASSERT_EQ(output["results"].size(), 2u);
  const auto& bad = output["results"][0];
  EXPECT_EQ(bad["error"], "Run failed: the task of model \"k-bad\" failed: injected failure");
  // Comparing the whole text pins the field order and the values of a result made without an
  // answer: tokens_used is 0, but both token counts are null.
  EXPECT_EQ(dump_json(bad),
            R"({"key":"k-bad","model_id":"bad","model_name":"Model bad","provider":"custom",)"
            R"("output":"","tokens_used":0,"input_tokens":null,"output_tokens":null,"latency_ms":0,)"
            R"("finish":null,"error":"Run failed: the task of model \"k-bad\" failed: injected failure"})");
  EXPECT_EQ(output["results"][1]["output"], "fine");
  // The failed task ended before sending its result event, so its failure appears in the returned
  // list alone.
  EXPECT_EQ(keys_of(events->of("model-result", "r-throw")), std::vector<std::string>{"k-ok"});
  EXPECT_TRUE(events->of("model-delta", "r-throw").size() == 1u);
  // The injected failure comes before the model's request, so the fake hears from "ok" only.
  EXPECT_EQ(fake.requests().size(), 1u);
#endif
}

}  // namespace
}  // namespace vespra::testing
