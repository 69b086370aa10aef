/*
 * Runs run_model once per table row against a fake HTTP server and checks that each way a run can
 * end gives one result. A row supplies the server's script, the connection limits and an optional
 * cancel; the loop spawns the task on the runtime, receives its result through a future and
 * compares it with the events the task emitted. The rows share one server, keychain and runtime,
 * so request and disconnect totals are compared by how much they grew during a row. Endpoints, the
 * API key and the base address variable have to be in place before the first row starts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/watch.h"
#include "platform/runtime.h"
#include "providers/keys.h"
#include "providers/provider_client.h"
#include "providers/run_model.h"
#include "support/runs_test_support.h"

namespace vespra::providers {
namespace {

using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using fakes::FakeResponse;
using fakes::Gate;
using testing::sse_answer;
using testing::sse_finish;
using testing::sse_text;
using testing::sse_usage;

// The events one task sent, in order, as the page would read them.
class Emitted {
 public:
  // The lock is needed because the task emits from the runtime while the test thread may be
  // waiting or copying the list.
  void push(std::string_view event, const OrderedJson& payload) {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(event), payload});
    cv_.notify_all();
  }
  // Scans the whole list on each wake, so a delta that arrived before the call counts as well. The
  // text must equal one whole delta: "Hel" does not match a delta "Hello". Returns false once the
  // limit passes.
  bool wait_for_delta(const std::string& text, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] {
      for (const auto& [event, payload] : events_)
        if (event == "model-delta" && payload["text"] == text) return true;
      return false;
    });
  }
  // Returns a copy, so the caller can walk the events without holding the lock.
  std::vector<std::pair<std::string, OrderedJson>> all() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, OrderedJson>> events_;
};

// What the test does while the task runs.
enum class Act {
  none,
  cancel_when_asked,  // once the request reached the fake
  cancel_after_hel,   // once the "Hel" delta went out
};

// Rows are written with designated initializers, which C++ accepts only in declaration order, so a
// new field has to be placed with that in mind. A field that a row leaves out keeps its default:
// empty text, JSON null or the value given here.
struct PathCase {
  const char* path;
  Json model;                                   // the page's model entry
  std::function<FakeResponse()> answer;         // the fake's script
  // The defaults lie well above the 60 ms delays in the scripts, so a limit decides the outcome
  // just in the rows that lower it.
  std::chrono::milliseconds first_answer = 5s;  // the connection's limits for this row
  std::chrono::milliseconds read = 5s;
  Act act = Act::none;
  // The result, as the page reads it (latency left out), and the deltas.
  std::string output;
  // Null means that the result must carry no finish reason; it can be set together with an error,
  // as in the read limit row.
  Json finish;
  std::string error;  // "" for none; a trailing "*" matches a prefix
  Json input_tokens;
  Json output_tokens;
  std::vector<std::string> deltas;
  bool asked = true;            // the fake received the request
  // When false, disconnects are not checked for the row.
  bool connection_cut = false;  // the fake saw the client leave before the answer ended
};

class RunModelPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "runs-gone" entry has to be absent, because its row expects the sentence for a removed
    // endpoint.
    VESPRA_REQUIRE_KEYRING();
    testing::clear_entries(keychain, {"custom_endpoint:runs-gone", "gemini_api_key"});
  }
  void TearDown() override {
    // googletest calls TearDown even when SetUp ended early, so the session bus is checked before
    // the keychain is touched.
    if (testing::has_session_bus())
      testing::clear_entries(keychain,
                             {"custom_endpoint:runs-path", "custom_endpoint:runs-dead", "gemini_api_key"});
  }

  Keychain keychain;
  Runtime runtime{2};
};

TEST_F(RunModelPaths, EveryPathEndsInOneResult) {
  auto held = std::make_shared<Gate>();  // never opened while the task waits
  // Builds a script that owns its pieces and makes a fresh response at each call.
  auto stream = [](std::vector<fakes::BodyPiece> pieces) {
    return [pieces] {
      auto r = sse_answer();
      r.pieces = pieces;
      return r;
    };
  };
  // Headers that never come while the task waits.
  const auto held_head = [held] {
    auto r = sse_answer();
    r.head_gate = held;
    return r;
  };
  const std::string full =
      sse_text("Hel") + sse_text("lo") + sse_finish("stop") + sse_usage(12, 34) + testing::kSseDone;
  // A run that breaks off keeps what was already read. In the read limit row "Hel" and the finish
  // reason "length" arrive at 60 ms, then 300 ms of silence adds the error, and all three are
  // expected in the result.
  const std::vector<PathCase> cases = {
      {.path = "provider not resolved",
       .model = testing::custom_model("runs-gone", "m"),
       .answer = stream({}),
       .error = "This custom endpoint was removed. Pick another model.",
       .asked = false},
      {.path = "request not built",
       .model = {{"id", "a/b"}, {"name", "G"}, {"provider", "gemini"}},
       .answer = stream({}),
       .error = "\"a/b\" is not a valid model id",
       .asked = false},
      {.path = "cancelled while sending",
       .model = testing::custom_model("runs-path", "m"),
       .answer = held_head,
       .act = Act::cancel_when_asked,
       .finish = "cancelled",
       .connection_cut = true},
      {.path = "first-answer limit passed",
       .model = testing::custom_model("runs-path", "m"),
       .answer = held_head,
       .first_answer = 200ms,
       .error = "Fake did not answer within 200 ms",
       .connection_cut = true},
      {.path = "client failure while sending",
       .model = testing::custom_model("runs-dead", "m"),
       .answer = stream({}),
       .error = "Can't connect to Fake (*",
       .asked = false},
      {.path = "non-success status",
       .model = testing::custom_model("runs-path", "m"),
       .answer =
           [] { return FakeResponse::text(401, R"({"error":{"message":"bad key"}})", "application/json"); },
       .error = "Fake rejected the API key (401). Check it in Settings: bad key"},
      {.path = "cancelled while reading",
       // "Hel" goes out at once (60 ms after resolution), "lo" is held with the finish reason
       // and the counts; then the fake stops.
       .model = testing::custom_model("runs-path", "m"),
       .answer = stream({{sse_text("Hel") + sse_text("lo") + sse_finish("stop") + sse_usage(3, 2), 60ms},
                         {"", 0ms, held}}),
       .act = Act::cancel_after_hel,
       .output = "Hello",
       .finish = "cancelled",
       .input_tokens = 3,
       .output_tokens = 2,
       .deltas = {"Hel", "lo"},
       .connection_cut = true},
      {.path = "read limit passed",
       .model = testing::custom_model("runs-path", "m"),
       .answer = stream({{sse_text("Hel") + sse_finish("length"), 60ms}, {"", 0ms, held}}),
       .read = 300ms,
       .output = "Hel",
       .finish = "length",
       .error = "Fake stopped sending for 300 ms",
       .deltas = {"Hel"},
       .connection_cut = true},
      {.path = "read failure",
       .model = testing::custom_model("runs-path", "m"),
       .answer =
           [] {
             auto r = FakeResponse::text(200, sse_text("Hel"), "text/event-stream");
             r.cut = true;  // promises more than it sends, then closes
             // This body is one text instead of a list of pieces, so the delay is put on the head.
             r.head_delay = 60ms;
             return r;
           },
       .output = "Hel",
       .error = "Fake request failed: *",
       .deltas = {"Hel"}},
      {.path = "provider ended the answer",
       .model = testing::custom_model("runs-path", "m"),
       .answer = stream({{full, 60ms}, {sse_text("never read")}}),
       .output = "Hello",
       .finish = "stop",
       .input_tokens = 12,
       .output_tokens = 34,
       .deltas = {"Hel", "lo"}},
      {.path = "the body ended without an end",
       .model = testing::custom_model("runs-path", "m"),
       .answer = stream({{sse_text("Hel"), 60ms}, {sse_text("lo")}}),
       .output = "Hello",
       .error = "The connection closed before Fake finished",
       .deltas = {"Hel", "lo"}},
  };

  // Texts that reach the page: the first piece of each answer comes 60 ms after the request, so
  // its first line goes out at once and what follows within 50 ms waits for the final flush.
  std::function<FakeResponse()> script;
  // The handler looks up the script at request time, which lets one server serve all rows. The
  // script is declared before the server and so outlives it.
  FakeHttpServer fake([&](const fakes::RecordedRequest&) { return script(); });
  testing::save_endpoint(keychain, "runs-path", "Fake", fake.base_url());
  testing::save_endpoint(keychain, "runs-dead", "Fake", testing::closed_base_url());
  // With a key stored, the Gemini row gets past resolution and fails on its model id "a/b"
  // instead.
  ASSERT_TRUE(testing::await_sync(save_api_key(keychain, "gemini_api_key", "g")).has_value());
  setenv("VESPRA_TEST_GEMINI_BASE", fake.base_url().c_str(), 1);

  std::size_t requests_before = 0;
  std::size_t cut_before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    script = c.answer;
    requests_before = fake.requests().size();
    cut_before = fake.abandoned();

    // Shared ownership keeps the event list alive for the emit callback even if a failed assertion
    // leaves the loop while the task still runs.
    auto emitted = std::make_shared<Emitted>();
    auto run = std::make_shared<RunShared>();
    run->run_id = "run-1";
    run->prompt = "Say hello";
    run->client = build_provider_client();
    run->emit = [emitted](std::string_view e, const OrderedJson& p) { emitted->push(e, p); };
    // The only seam: the connection's limits.
    run->resolve = [inner = keychain_resolver(keychain), first = c.first_answer, read = c.read](
                       const ModelConfig& m, const std::optional<std::string>& ollama)
        -> asio::awaitable<std::expected<ProviderConnection, std::string>> {
      // The captures live in the closure stored in run->resolve, not in the coroutine frame, so
      // that closure must stay in place until the coroutine ends.
      auto resolved = co_await inner(m, ollama);
      // A failed resolution passes through unchanged, since its sentence is the error the row
      // expects.
      if (resolved) {
        resolved->first_answer_limit = first;
        resolved->read_limit = read;
      }
      co_return resolved;
    };
    auto model = read_model_config(c.model);
    ASSERT_TRUE(model.has_value()) << model.error();
    auto flag = async::make_watch(false);

    // A std::promise can't be copied, so it is held through a shared_ptr to keep the closure
    // copyable.
    auto done = std::make_shared<std::promise<ModelResult>>();
    auto result_future = done->get_future();
    runtime.spawn([run, model = *model, rx = std::make_shared<async::WatchReceiver<bool>>(std::move(flag.rx)),
                   done]() -> asio::awaitable<void> {
      // The receiver is moved out of the closure here, so the closure is good for one run.
      auto running = run_model(run, model, std::move(*rx));
      ModelResult result = co_await std::move(running);
      done->set_value(std::move(result));
    });

    if (c.act == Act::cancel_when_asked) {
      // Waiting for the request makes the cancel land during sending and not before it.
      ASSERT_TRUE(fake.wait_for_requests(requests_before + 1));
      flag.tx.send(true);
    } else if (c.act == Act::cancel_after_hel) {
      // The delta proves that the body is being read. The row then still expects "lo", so a cancel
      // has to flush the text that was held back.
      ASSERT_TRUE(emitted->wait_for_delta("Hel"));
      flag.tx.send(true);
    }
    // 10 s is longer than the 5 s default limits, so a stalled connection normally ends through
    // its own limit before this wait gives up.
    ASSERT_EQ(result_future.wait_for(10s), std::future_status::ready);
    const ModelResult result = result_future.get();

    OrderedJson got = to_json(result);
    EXPECT_EQ(result.key, model->id);  // no key in the entry: the id serves
    EXPECT_EQ(result.output, c.output);
    // Json and OrderedJson are different types, so the expected value is rebuilt before the
    // comparison.
    EXPECT_EQ(got["finish"],
              c.finish.is_null() ? OrderedJson(nullptr) : OrderedJson(c.finish.get<std::string>()));
    if (c.error.empty()) {
      // The streamed message is evaluated only on failure, when the optional holds a value.
      EXPECT_FALSE(result.error.has_value()) << *result.error;
    } else if (c.error.back() == '*') {
      ASSERT_TRUE(result.error.has_value());
      EXPECT_TRUE(result.error->starts_with(c.error.substr(0, c.error.size() - 1))) << *result.error;
    } else {
      EXPECT_EQ(result.error.value_or("<none>"), c.error);
    }
    // Comparing the dumped text treats an absent count as "null" and avoids differences between
    // the two JSON types.
    EXPECT_EQ(got["input_tokens"].dump(), c.input_tokens.dump());
    EXPECT_EQ(got["output_tokens"].dump(), c.output_tokens.dump());
    // Only output tokens count here: with 12 in and 34 out, the value is 34.
    EXPECT_EQ(result.tokens_used, c.output_tokens.is_null() ? 0u : c.output_tokens.get<std::uint32_t>());
    EXPECT_LT(result.latency_ms, 5000u);

    // The deltas in order, then exactly one result equal to the returned one.
    auto events = emitted->all();
    ASSERT_FALSE(events.empty());
    std::vector<std::string> deltas;
    // Stops before the last event, which must be the result. With a single event the loop does not
    // run and the delta list stays empty.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].first, "model-delta");
      EXPECT_EQ(events[i].second["run_id"], "run-1");
      EXPECT_EQ(events[i].second["key"], result.key);
      deltas.push_back(events[i].second["text"]);
    }
    EXPECT_EQ(deltas, c.deltas);
    EXPECT_EQ(events.back().first, "model-result");
    EXPECT_EQ(dump_json(events.back().second), dump_json(to_json(ModelResultEvent{"run-1", result})));

    // An exact count also shows that a failed request was not sent a second time.
    EXPECT_EQ(fake.requests().size(), requests_before + (c.asked ? 1 : 0));
    if (c.connection_cut) {
      // The server notices a disconnect on its own side, possibly after the result is ready, so
      // this waits for it.
      EXPECT_TRUE(fake.wait_for_abandoned(cut_before + 1, 5s));
    }
  }
  // Releases any answer of the fake that still waits at the gate before the server is destroyed.
  held->open();
  unsetenv("VESPRA_TEST_GEMINI_BASE");
}

}  // namespace
}  // namespace vespra::providers
