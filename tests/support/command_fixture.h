#pragma once
// The whole application without a window, a fake provider behind the custom endpoint "runs-cmd"
// (stored in the real Secret Service) answering each model by its id, and the page's events.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "providers/run_registry.h"
#include "support/runs_test_support.h"

namespace vespra::testing {

// One model's answer: the first piece 60 ms after the request (so its first line goes out at
// once), then a hold that only the test releases, then the rest.
inline std::function<fakes::FakeResponse()> held_after(std::string first_piece,
                                                       std::shared_ptr<fakes::Gate> gate, std::string rest) {
  return [first_piece, gate, rest] {
    auto r = sse_answer();
    r.piece(first_piece, std::chrono::milliseconds(60));
    r.piece(rest, std::chrono::milliseconds(0), gate);
    return r;
  };
}

inline std::function<fakes::FakeResponse()> held_head(std::shared_ptr<fakes::Gate> gate) {
  return [gate] {
    auto r = sse_answer();
    r.head_gate = gate;
    r.piece(sse_text("late") + kSseDone);
    return r;
  };
}

class RunCommand : public ::testing::Test {
 public:
  using Script = std::function<fakes::FakeResponse()>;

  // The application goes first: its last event flush still reaches `events`.
  ~RunCommand() override { app.reset(); }

  void SetUp() override {
    VESPRA_REQUIRE_KEYRING();
    save_endpoint(keychain(), "runs-cmd", "Fake", fake.base_url());
  }
  void TearDown() override {
    if (has_session_bus()) clear_entries(keychain(), {"custom_endpoint:runs-cmd"});
  }

  Keychain& keychain() { return app->app().state<Keychain>(); }
  providers::Runs& runs() { return app->app().state<providers::Runs>(); }

  // What the fake answers for a model id; unknown ids get an empty finished answer.
  void script(const std::string& model_id, Script s) {
    std::lock_guard lock(mu_);
    scripts_[model_id] = std::move(s);
  }

  // The model's answer: `texts` one piece each, `gap` apart, then the finish and the end line.
  static Script streamed(std::vector<std::string> texts, std::chrono::milliseconds gap,
                         std::chrono::milliseconds first = std::chrono::milliseconds(60)) {
    return [texts, gap, first] {
      auto r = sse_answer();
      for (std::size_t i = 0; i < texts.size(); ++i) r.piece(sse_text(texts[i]), i == 0 ? first : gap);
      r.piece(sse_finish("stop") + sse_usage(5, static_cast<int>(texts.size())) + kSseDone);
      return r;
    };
  }

  std::size_t registered_runs() {
    std::lock_guard lock(runs().mu);
    return runs().runs.size();
  }

  // A run's answer, checked against the events: one "model-result" per model equal to its entry of
  // `results`, after every delta of that model, the deltas concatenating to its output.
  OrderedJson finished_output(const std::shared_ptr<PendingCall>& call, const std::string& run_id,
                              bool quiet = false) {
    EXPECT_TRUE(pump_until([&] { return call->done(); }));
    EXPECT_TRUE(call->ok.value_or(false)) << call->json;
    if (!call->ok.value_or(false)) return OrderedJson();
    OrderedJson output = call->value();
    pump_until([&] { return events->of("model-result", run_id).size() >= output["results"].size(); },
               std::chrono::seconds(5));
    std::map<std::string, int> entries;
    for (const auto& r : output["results"]) ++entries[r["key"].get<std::string>()];
    for (const auto& r : output["results"]) {
      const std::string key = r["key"];
      SCOPED_TRACE(key);
      std::vector<OrderedJson> mine;
      for (const auto& e : events->of("model-result", run_id))
        if (e["key"] == key) mine.push_back(e);
      if (entries[key] > 1) {  // entries sharing a key: their events cannot be told apart
        EXPECT_EQ(mine.size(), static_cast<std::size_t>(entries[key]));
        continue;
      }
      if (r["error"].is_string() && r["error"].get<std::string>().starts_with("Run failed: ")) {
        EXPECT_TRUE(mine.empty());
        continue;
      }
      EXPECT_TRUE(events->deltas_before_result(run_id, key));
      EXPECT_EQ(events->text_of(run_id, key), quiet ? "" : r["output"].get<std::string>());
      for (const auto& e : mine) {
        EXPECT_EQ(e.begin().key(), "run_id");
        EXPECT_EQ(dump_json(without_run_id(e)), dump_json(r));
      }
    }
    return output;
  }

  std::mutex mu_;
  std::map<std::string, Script> scripts_;
  fakes::FakeHttpServer fake{[this](const fakes::RecordedRequest& request) {
    Script s;
    {
      std::lock_guard lock(mu_);
      auto it = scripts_.find(asked_model(request));
      if (it != scripts_.end()) s = it->second;
    }
    return s ? s() : streamed({}, {})();
  }};
  std::unique_ptr<TestApp> app = std::make_unique<TestApp>(std::vector<std::shared_ptr<shell::Module>>{}, 4);
  std::unique_ptr<PageEvents> events = std::make_unique<PageEvents>(*app);
};

}  // namespace vespra::testing
