// Added latency of the run task. A fake provider on 127.0.0.1 (plain blocking socket, so the
// instant of its write is known exactly) answers the head at once and writes one text piece more
// than 50 ms after the request, so the delta is due at once. Measured: from just before that write
// to the task's "model-delta" emit (transfer thread, task wake-up, line parsing, the event).
// Target: median <= 0.2 ms; p99 and the bare transfer (same write to the body piece's arrival in
// a plain reader, no run task) are shown beside it.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/async/watch.h"
#include "platform/http/response.h"
#include "platform/runtime.h"
#include "providers/provider_client.h"
#include "providers/run_model.h"

#include "stream_fake.h"

namespace {

using namespace std::chrono_literals;
using bench::Clock;
using bench::Connection;
using bench::kEnd;
using bench::kHead;
using bench::kPiece;
using bench::Listener;
using bench::ms;
using vespra::providers::ModelConfig;
using vespra::providers::ProviderConnection;

constexpr int kSamples = 300;
constexpr double kTargetMedianMs = 0.2;

struct Figures {
  double median, p99, max;
};
Figures figures(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 99 / 100], v.back()};
}

// Answers the next connection with one streamed piece and times it: written → `seen`. The piece
// goes out after the first delta's 50 ms hold, so it is timed on its own.
double time_one_piece(const Listener& listener, std::future<Clock::time_point> seen, std::future<void> done) {
  Connection c(listener.fd);
  c.send(kHead);
  std::this_thread::sleep_for(55ms);
  const auto written = Clock::now();
  c.send(kPiece);
  const double sample = ms(seen.get() - written);
  c.send(kEnd);
  c.end();
  done.wait();
  return sample;
}

// Through the run task: written piece → "model-delta".
double through_run_task(vespra::Runtime& rt, const Listener& listener, const ProviderConnection& connection) {
  auto emitted = std::make_shared<std::promise<Clock::time_point>>();
  auto run = std::make_shared<vespra::providers::RunShared>();
  run->run_id = "bench";
  run->prompt = "Say x";
  run->client = vespra::providers::build_provider_client();
  run->emit = [emitted](std::string_view event, const vespra::OrderedJson&) {
    if (event == "model-delta") emitted->set_value(Clock::now());
  };
  run->resolve = [connection](const ModelConfig&, const std::optional<std::string>&)
      -> asio::awaitable<std::expected<ProviderConnection, std::string>> { co_return connection; };
  ModelConfig model{std::nullopt, "m", "M", "custom", std::string("e")};
  auto flag = vespra::async::make_watch(false);
  auto rx = std::make_shared<vespra::async::WatchReceiver<bool>>(std::move(flag.rx));
  auto done = std::make_shared<std::promise<void>>();
  rt.spawn([run, model, rx, done]() -> asio::awaitable<void> {
    auto running = vespra::providers::run_model(run, model, std::move(*rx));
    co_await std::move(running);
    done->set_value();
  });
  return time_one_piece(listener, emitted->get_future(), done->get_future());
}

// The bare transfer: written piece → next_piece() resumes.
double bare_transfer(vespra::Runtime& rt, const Listener& listener, const std::string& url) {
  auto got = std::make_shared<std::promise<Clock::time_point>>();
  auto done = std::make_shared<std::promise<void>>();
  rt.spawn([got, done, url]() -> asio::awaitable<void> {
    auto client = vespra::providers::build_provider_client();
    auto response = co_await client.send(vespra::http::get_request(url));
    if (response) {
      auto piece = co_await response->next_piece();
      got->set_value(Clock::now());
      while (piece && *piece) piece = co_await response->next_piece();
    }
    done->set_value();
  });
  return time_one_piece(listener, got->get_future(), done->get_future());
}

}  // namespace

int main() {
  Listener listener;
  vespra::Runtime rt;
  ProviderConnection connection;
  connection.provider_name = "Fake";
  connection.base_url = fmt::format("http://127.0.0.1:{}", listener.port);
  connection.kind = vespra::providers::ProviderKind::custom;

  std::vector<double> task, bare;
  for (int i = 0; i < kSamples; ++i) {
    task.push_back(through_run_task(rt, listener, connection));
    bare.push_back(bare_transfer(rt, listener, connection.base_url + "/bare"));
  }
  const Figures t = figures(task);
  const Figures b = figures(bare);
  const bool pass = t.median <= kTargetMedianMs;
  fmt::print(
      "run_delta_latency: {} pieces, written -> \"model-delta\" emitted: median {:.3f} ms (target <= {:.1f} "
      "ms), "
      "p99 {:.3f} ms, max {:.3f} ms; bare transfer, written -> piece read: median {:.3f} ms, p99 {:.3f} ms "
      "{}\n",
      task.size(), t.median, kTargetMedianMs, t.p99, t.max, b.median, b.p99, pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
