/*
 * Checks that cancel_run stops the models it names, and no others, while run_prompt_multi is under
 * way. The fake service holds its answers at a gate; a test waits until the models have got far
 * enough, sends the stop, and only then opens the gate for those still running. Opening it sooner
 * would let a model that should be stopped finish normally. The results, the connections the fake
 * saw dropped and the count of registered runs show what the stop reached.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "providers/run_prompt_multi.h"
#include "support/command_fixture.h"

namespace vespra::testing {
namespace {

using namespace std::chrono_literals;
using providers::run_prompt_multi;
using fakes::Gate;

struct Expected {
  std::string key;
  std::string output;
  Json finish;
  // Left null, the token count is not compared.
  Json output_tokens = nullptr;
};

struct StopCase {
  const char* name;
  std::vector<Json> models;
  // Scripts the fake's answer for each model. The gate passed in is the one the loop opens after
  // the stop.
  std::function<void(RunCommand&, std::shared_ptr<Gate>)> scripts;
  std::function<bool(RunCommand&)> ready;  // when to send cancel_run
  Json cancel;                             // its arguments
  // One entry per model, in the order of `models`, because the loop compares by position.
  std::vector<Expected> results;
  std::size_t connections_cut;  // the fake saw the client leave this many answers
};

class CancelRun : public RunCommand {};

TEST_F(CancelRun, StopsTheModelsItNames) {
  // Sent only once the gate opens, so ` world` in a result proves that its model was not stopped.
  const std::string rest = sse_text(" world") + sse_finish("stop") + kSseDone;
  // "Hel" goes out at once; "lo", the finish reason and the counts are read but not yet sent.
  const std::string hello = sse_text("Hel") + sse_text("lo") + sse_finish("stop") + sse_usage(3, 2);
  auto asked = [](std::size_t n) { return [n](RunCommand& t) { return t.fake.requests().size() >= n; }; };
  // Looks for one event with exactly this text, not for the text gathered so far.
  auto delta_seen = [](std::string key, std::string text) {
    return [key, text](RunCommand& t) {
      for (const auto& d : t.events->of("model-delta", "r-stop"))
        if (d["key"] == key && d["text"] == text) return true;
      return false;
    };
  };
  const std::vector<StopCase> cases = {
      {"one key mid-stream",
       {custom_model("runs-cmd", "a", "k-a"), custom_model("runs-cmd", "b", "k-b")},
       [&](RunCommand& t, auto gate) {
         // When the stop comes, `Hel` has been delivered, while `lo`, the finish reason and the
         // usage are read but waiting. The result must keep what was read: output `Hello` and 2
         // output tokens, but with finish `cancelled` instead of the `stop` that had arrived.
         t.script("a", held_after(hello, gate, rest));
         t.script("b", held_after(sse_text("B"), gate, rest));
       },
       [&](RunCommand& t) { return delta_seen("k-a", "Hel")(t) && delta_seen("k-b", "B")(t); },
       {{"runId", "r-stop"}, {"key", "k-a"}},
       {{"k-a", "Hello", "cancelled", 2}, {"k-b", "B world", "stop"}},
       1},
      {"no key stops every model",
       {custom_model("runs-cmd", "a", "k-a"), custom_model("runs-cmd", "b", "k-b")},
       [&](RunCommand& t, auto gate) {
         // The two models are stopped at different stages: `a` keeps the partial text it has
         // received, while `b` has no headers yet and ends with an empty output.
         t.script("a", held_after(sse_text("A"), gate, rest));
         t.script("b", held_head(gate));
       },
       [&](RunCommand& t) { return delta_seen("k-a", "A")(t) && t.fake.requests().size() >= 2; },
       {{"runId", "r-stop"}, {"key", nullptr}},
       {{"k-a", "A", "cancelled"}, {"k-b", "", "cancelled"}},
       2},
      {"two entries sharing a key both stop",
       {custom_model("runs-cmd", "a", "same"), custom_model("runs-cmd", "b", "same"),
        custom_model("runs-cmd", "c", "other")},
       [&](RunCommand& t, auto gate) {
         // Both models under the shared key wait for headers, so two connections are cut, while
         // `c` goes on to `C world`.
         t.script("a", held_head(gate));
         t.script("b", held_head(gate));
         t.script("c", held_after(sse_text("C"), gate, rest));
       },
       [&](RunCommand& t) { return asked(3)(t) && delta_seen("other", "C")(t); },
       {{"runId", "r-stop"}, {"key", "same"}},
       {{"same", "", "cancelled"}, {"same", "", "cancelled"}, {"other", "C world", "stop"}},
       2},
      {"before the headers",
       {custom_model("runs-cmd", "a", "k-a")},
       [&](RunCommand& t, auto gate) { t.script("a", held_head(gate)); },
       asked(1),
       {{"runId", "r-stop"}},
       {{"k-a", "", "cancelled"}},
       1},
      {"an unknown run changes nothing",
       {custom_model("runs-cmd", "a", "k-a")},
       [&](RunCommand& t, auto gate) { t.script("a", held_after(sse_text("A"), gate, rest)); },
       delta_seen("k-a", "A"),
       {{"runId", "r-other"}},
       {{"k-a", "A world", "stop"}},
       0},
      {"a key the run does not have changes nothing",
       {custom_model("runs-cmd", "a", "k-a")},
       [&](RunCommand& t, auto gate) { t.script("a", held_after(sse_text("A"), gate, rest)); },
       delta_seen("k-a", "A"),
       {{"runId", "r-stop"}, {"key", "a"}},
       {{"k-a", "A world", "stop"}},
       0},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the run id and keys, so a delta left from an earlier case, such as `A` for
    // `k-a`, could make `ready` true too soon.
    events->events.clear();
    // The fake's counters run on through all cases, so each case measures from where the last one
    // ended.
    const auto requests_before = fake.requests().size();
    const auto cut_before = fake.abandoned();
    auto gate = std::make_shared<Gate>();
    c.scripts(*this, gate);
    std::vector<Json> models = c.models;
    auto call = start_call(*app, "run_prompt_multi", {{"request", run_request("r-stop", models)}});
    ASSERT_TRUE(pump_until([&] { return fake.requests().size() > requests_before && c.ready(*this); }));

    auto answer = app->call("cancel_run", c.cancel);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, nullptr);
    // Waits for the dropped connections before the gate opens; otherwise a held answer could still
    // reach a model that was meant to be stopped. Where nothing should be cut, the target is the
    // count already reached.
    EXPECT_TRUE(fake.wait_for_abandoned(cut_before + c.connections_cut, 5s));
    gate->open();  // what was not stopped goes on to its end

    OrderedJson output = finished_output(call, "r-stop");
    ASSERT_EQ(output["results"].size(), c.results.size());
    for (std::size_t i = 0; i < c.results.size(); ++i) {
      const auto& r = output["results"][i];
      const auto& e = c.results[i];
      EXPECT_EQ(r["key"], e.key);
      EXPECT_EQ(r["output"], e.output) << e.key;
      EXPECT_EQ(r["finish"].dump(), e.finish.dump()) << e.key;
      EXPECT_EQ(r["error"], nullptr) << e.key;  // a stop is no error
      if (!e.output_tokens.is_null()) {
        EXPECT_EQ(r["output_tokens"].dump(), e.output_tokens.dump());
      }
    }
    // The entry is gone once the run has answered, whether it was stopped or ran to its end. The
    // next case registers the same id again.
    EXPECT_EQ(registered_runs(), 0u);
  }
  // A stop for a run that has answered changes nothing and is no error.
  auto late = app->call("cancel_run", Json{{"runId", "r-stop"}});
  EXPECT_TRUE(late.ok);
  EXPECT_EQ(late.value, nullptr);
}

// The handles are registered before any model starts: a stop that arrives while a model is still
// resolving its provider reaches it, and it ends at once when it would send.
TEST_F(CancelRun, AStopDuringStartUpIsHonoured) {
  auto gate = std::make_shared<Gate>();
  std::promise<bool> registered_when_started;
  auto started = registered_when_started.get_future();
  // Wraps the keychain resolver so that the model halts in the middle of start-up. It first
  // reports whether the run is registered, then waits at the gate, and only afterwards resolves
  // the provider.
  auto resolve = [&, inner = providers::keychain_resolver(keychain())](
                     const providers::ModelConfig& m, const std::optional<std::string>& ollama)
      -> asio::awaitable<std::expected<providers::ProviderConnection, std::string>> {
    {
      // The lock is confined to this block so that it is released before the co_await. Held across
      // the suspension, it would block others that need the run table for as long as the gate is
      // closed.
      std::lock_guard lock(runs().mu);
      // A promise takes one value only, so the request must hold a single model; a second call of
      // the resolver would throw here.
      registered_when_started.set_value(runs().runs.contains("r-start"));
    }
    co_await gate->wait();
    auto resolving = inner(m, ollama);
    co_return co_await std::move(resolving);
  };
  auto request = providers::read_run_request(run_request("r-start", {custom_model("runs-cmd", "a", "k-a")}));
  ASSERT_TRUE(request.has_value());
  auto done = std::make_shared<std::promise<providers::RunOutput>>();
  auto output = done->get_future();
  shell::App& a = app->app();
  a.runtime().spawn([&, done, request = *request]() -> asio::awaitable<void> {
    // Called directly instead of through the command, so that the test can pass its own resolver.
    auto running = run_prompt_multi(a, runs(), request, resolve);
    providers::RunOutput out = co_await std::move(running);
    done->set_value(std::move(out));
  });

  // Once this is ready the model is inside the resolver, so the stop below falls after
  // registration and before anything is sent.
  ASSERT_EQ(started.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(started.get());
  EXPECT_EQ(app->call("cancel_run", Json{{"runId", "r-start"}, {"key", "k-a"}}).value, nullptr);
  gate->open();
  ASSERT_EQ(output.wait_for(10s), std::future_status::ready);
  const auto result = output.get().results.at(0);
  // Opening the gate let the resolver finish, yet the model still ends as cancelled with no text
  // and no error: the earlier stop was remembered.
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.finish, "cancelled");
  EXPECT_FALSE(result.error.has_value());
  EXPECT_EQ(registered_runs(), 0u);
}

// A second run under an id still running replaces the first run's entry; the first command to end
// removes it, after which neither run can be stopped.
TEST_F(CancelRun, ADuplicateRunIdReplacesTheEntry) {
  auto gate = std::make_shared<Gate>();
  script("first", held_after(sse_text("1"), gate, sse_finish("stop") + kSseDone));
  script("second", held_after(sse_text("2"), gate, sse_finish("stop") + kSseDone));
  auto first = start_call(*app, "run_prompt_multi",
                          {{"request", run_request("r-dup", {custom_model("runs-cmd", "first", "k")})}});
  // The second run starts only after the first has sent its request, which settles which run
  // replaces the other's entry.
  ASSERT_TRUE(pump_until([&] { return fake.requests().size() == 1; }));
  auto second = start_call(*app, "run_prompt_multi",
                           {{"request", run_request("r-dup", {custom_model("runs-cmd", "second", "k")})}});
  ASSERT_TRUE(pump_until([&] { return fake.requests().size() == 2; }));
  {
    std::lock_guard lock(runs().mu);
    // One handle, not two: the second run's list took the place of the first's and was not added
    // to it.
    ASSERT_EQ(runs().runs.at("r-dup").size(), 1u);
  }
  EXPECT_EQ(app->call("cancel_run", Json{{"runId", "r-dup"}}).value, nullptr);  // reaches the second run only
  // The gate is still closed, so only the stop can have ended this run.
  ASSERT_TRUE(pump_until([&] { return second->done(); }));
  EXPECT_EQ(second->value()["results"][0]["finish"], "cancelled");
  // The second run removed the entry as it ended, although the first is still streaming under the
  // same id.
  EXPECT_EQ(registered_runs(), 0u);
  gate->open();
  ASSERT_TRUE(pump_until([&] { return first->done(); }));
  // The stop did not reach the first run, so it completes normally when the gate opens.
  EXPECT_EQ(first->value()["results"][0]["output"], "1");
  EXPECT_EQ(first->value()["results"][0]["finish"], "stop");
}

}  // namespace
}  // namespace vespra::testing
