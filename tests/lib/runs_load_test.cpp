#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sys/resource.h>

#include "platform/open_files.h"

#include "support/command_fixture.h"

namespace vespra::testing {
namespace {

using namespace std::chrono_literals;

// Many quiet runs at once, as the Evaluate view sends them: every result right, no deltas, and
// no thread per model or per transfer.
TEST_F(RunCommand, ManyQuietRunsAtOnce) {
  constexpr int kRuns = 8;
  constexpr int kModels = 50;
  for (int m = 0; m < kModels; ++m) {
    const std::string id = fmt::format("L{}", m);
    script(id, streamed({"x-", id, "-y"}, 0ms, 0ms));
  }
  // Warm up what starts once per process: the transfer, proxy and credential-store threads, the bus.
  auto warm = start_call(*app, "run_prompt_multi",
                         {{"request", run_request("warm", {custom_model("runs-cmd", "L0")}, true)}});
  ASSERT_TRUE(pump_until([&] { return warm->done(); }));
  app->pump(100ms);
  const std::size_t idle = thread_count();

  std::vector<std::shared_ptr<PendingCall>> calls;
  for (int r = 0; r < kRuns; ++r) {
    Json models = Json::array();
    for (int m = 0; m < kModels; ++m)
      models.push_back(custom_model("runs-cmd", fmt::format("L{}", m), fmt::format("r{}-m{}", r, m)));
    calls.push_back(start_call(*app, "run_prompt_multi",
                               {{"request", run_request(fmt::format("load-{}", r), models, true)}}));
  }
  std::size_t most = 0;
  ASSERT_TRUE(pump_until(
      [&] {
        most = std::max(most, thread_count());
        return std::all_of(calls.begin(), calls.end(), [](const auto& c) { return c->done(); });
      },
      60s));
  app->pump(100ms);

  int correct = 0;
  for (int r = 0; r < kRuns; ++r) {
    ASSERT_TRUE(*calls[r]->ok) << calls[r]->json;
    const auto output = calls[r]->value();
    ASSERT_EQ(output["results"].size(), static_cast<std::size_t>(kModels));
    for (int m = 0; m < kModels; ++m) {
      const auto& result = output["results"][m];
      correct += result["key"] == fmt::format("r{}-m{}", r, m) &&
                 result["output"] == fmt::format("x-L{}-y", m) && result["finish"] == "stop" &&
                 result["error"].is_null() && result["output_tokens"] == 3;
    }
  }
  EXPECT_EQ(correct, kRuns * kModels);
  EXPECT_EQ(events->count("model-delta"), 0u);
  EXPECT_EQ(events->count("model-result"), static_cast<std::size_t>(kRuns * kModels + 1));
  EXPECT_EQ(most, idle);
  EXPECT_EQ(registered_runs(), 0u);
}

// A thousand runs at once against a provider that holds every answer, started as a desktop
// session starts programs (1,024 descriptors): the limit is raised at start as the application
// does, the credential store reads the endpoint for each run one at a time, and every run is
// answered once the provider answers.
TEST_F(RunCommand, AThousandRunsAgainstAStalledProviderAllAnswer) {
  constexpr int kRuns = 1000;
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Each run holds a client socket, and the fake provider in this process the other end.
  if (limit.rlim_max < 2 * kRuns + 512) GTEST_SKIP() << "the hard descriptor limit is " << limit.rlim_max;
  limit.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  raise_open_file_limit();
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, limit.rlim_max);

  auto gate = std::make_shared<fakes::Gate>();
  script("stalled", held_head(gate));
  std::vector<std::shared_ptr<PendingCall>> calls;
  for (int r = 0; r < kRuns; ++r) {
    calls.push_back(start_call(*app, "run_prompt_multi",
                               {{"request", run_request(fmt::format("stalled-{}", r),
                                                        {custom_model("runs-cmd", "stalled")}, true)}}));
  }
  ASSERT_TRUE(pump_until([&] { return fake.requests().size() == static_cast<std::size_t>(kRuns); }, 90s))
      << fake.requests().size() << " requests reached the provider";
  gate->open();
  ASSERT_TRUE(pump_until(
      [&] { return std::all_of(calls.begin(), calls.end(), [](const auto& c) { return c->done(); }); }, 90s));
  int answered = 0;
  for (const auto& call : calls) {
    ASSERT_TRUE(*call->ok) << call->json;
    const auto result = call->value()["results"][0];
    answered += result["output"] == "late" && result["error"].is_null();
  }
  EXPECT_EQ(answered, kRuns);
  EXPECT_EQ(registered_runs(), 0u);
}

// Closing the application with runs in flight ends their models and transfers within the
// runtime's deadline, and the page's call is answered: refused when the command itself was
// cancelled first, else with "Run failed" for each model the runtime cancelled.
TEST_F(RunCommand, ShutdownEndsRunsInFlight) {
  auto gate = std::make_shared<fakes::Gate>();
  script("head", held_head(gate));
  script("body", held_after(sse_text("partial"), gate, kSseDone));
  auto call = start_call(*app, "run_prompt_multi",
                         {{"request", run_request("r-exit", {custom_model("runs-cmd", "head"),
                                                             custom_model("runs-cmd", "body")})}});
  ASSERT_TRUE(pump_until(
      [&] { return fake.requests().size() == 2 && !events->of("model-delta", "r-exit").empty(); }));

  EXPECT_TRUE(app->app().runtime().shutdown(std::chrono::seconds(3)));
  EXPECT_TRUE(fake.wait_for_abandoned(2, 5s));
  ASSERT_TRUE(pump_until([&] { return call->done(); }, 5s));
  if (*call->ok) {
    const OrderedJson value = call->value();  // the loop reads into it: it must outlive the loop
    for (const auto& r : value["results"])
      EXPECT_EQ(r["error"], fmt::format("Run failed: the task of model \"{}\" was cancelled",
                                        r["key"].get<std::string>()));
  }
  EXPECT_TRUE(events->of("model-result", "r-exit").empty());
  gate->open();
}

}  // namespace
}  // namespace vespra::testing
