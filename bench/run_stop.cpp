// Stop: from the page's cancel_run (through the real router, answered inline) to the provider
// seeing the model's connection close. A fake on 127.0.0.1 (plain blocking socket, so the instant
// it reads the end of the connection is known) streams one piece and then holds; the run is
// stopped mid-stream. Target: p99 <= 50 ms; median and max shown.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/test_app.h"
#include "providers/run_prompt_multi.h"

#include "stream_fake.h"

namespace {

using namespace std::chrono_literals;
using bench::Clock;
using bench::Connection;
using bench::kHead;
using bench::kPiece;
using bench::Listener;
using bench::ms;
using vespra::providers::ModelConfig;
using vespra::providers::ProviderConnection;

constexpr int kSamples = 200;
constexpr double kTargetP99Ms = 50.0;

// Answers one request with a head and a piece, then reads until the client closes: the instant it
// sees the end of the connection.
Clock::time_point serve_one(const Listener& listener, std::promise<void>& streaming) {
  Connection c(listener.fd);
  if (!c.has_request || !c.write_all(kHead + kPiece)) return Clock::now();
  streaming.set_value();
  c.wait_closed();
  return Clock::now();
}

}  // namespace

int main() {
  Listener listener;
  ProviderConnection connection;
  connection.provider_name = "Fake";
  connection.base_url = fmt::format("http://127.0.0.1:{}", listener.port);
  connection.kind = vespra::providers::ProviderKind::custom;
  auto resolve = [connection](const ModelConfig&, const std::optional<std::string>&)
      -> asio::awaitable<std::expected<ProviderConnection, std::string>> { co_return connection; };

  vespra::testing::TestApp app({}, 0);
  vespra::shell::App& a = app.app();
  std::vector<double> samples;
  int cancelled = 0;
  for (int i = 0; i < kSamples; ++i) {
    const std::string run_id = fmt::format("stop-{}", i);
    vespra::providers::RunRequest request;
    request.run_id = run_id;
    request.prompt_text = "Go";
    request.models.push_back(ModelConfig{std::string("k"), "m", "M", "custom", std::string("e")});

    std::promise<void> streaming;
    auto streamed = streaming.get_future();
    auto closed = std::async(std::launch::async, [&] { return serve_one(listener, streaming); });
    auto done = std::make_shared<std::promise<vespra::providers::RunOutput>>();
    auto output = done->get_future();
    a.runtime().spawn([&a, done, request, resolve]() -> asio::awaitable<void> {
      auto running = vespra::providers::run_prompt_multi(a, a.state<vespra::providers::Runs>(), request, resolve);
      vespra::providers::RunOutput out = co_await std::move(running);
      done->set_value(std::move(out));
    });
    streamed.wait();
    std::this_thread::sleep_for(5ms);  // the task is waiting for the next piece
    const auto stop = Clock::now();
    app.call("cancel_run", vespra::Json{{"runId", run_id}, {"key", "k"}});
    samples.push_back(ms(closed.get() - stop));
    cancelled += output.get().results.at(0).finish == "cancelled";
    app.pump();
  }
  std::sort(samples.begin(), samples.end());
  const double p99 = samples[samples.size() * 99 / 100];
  const bool pass = p99 <= kTargetP99Ms && cancelled == kSamples;
  fmt::print(
      "run_stop: {} stops ({} ended \"cancelled\"), cancel_run -> the fake sees the close: median {:.3f} ms, "
      "p99 {:.3f} ms (target <= {:.0f} ms), max {:.3f} ms {}\n",
      samples.size(), cancelled, samples[samples.size() / 2], p99, kTargetP99Ms, samples.back(),
      pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
