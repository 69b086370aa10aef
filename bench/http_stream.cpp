// HTTP layer throughput: 200 concurrent streamed transfers of 1 MiB each from a local fake, read
// piece by piece as the run task reads answers. Target: at least 200 MB/s in total, every transfer
// complete.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <vector>

// The fake is built into the tests' library only; its two files are compiled in here (g++ would
// warn that their closures, now outside the main file, have no linkage).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#include "../tests/fakes/fake_http_server.cpp"
#include "../tests/fakes/gate.cpp"
#pragma GCC diagnostic pop
#include "platform/http/client.h"
#include "platform/runtime.h"
#include "providers/provider_client.h"

namespace {

constexpr int kTransfers = 200;
constexpr std::size_t kBodyBytes = 1 << 20;
constexpr int kRounds = 5;
constexpr double kTargetMBps = 200.0;

struct Round {
  double seconds = 0;
  std::size_t bytes = 0;
  int complete = 0;
};

Round run_round(vespra::Runtime& rt, const std::string& url) {
  const auto client = vespra::providers::build_provider_client();
  std::atomic<std::size_t> bytes{0};
  std::atomic<int> complete{0};
  std::atomic<int> left{kTransfers};
  std::promise<void> all_done;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kTransfers; ++i) {
    rt.spawn([&]() -> asio::awaitable<void> {
      std::size_t got = 0;
      bool ok = false;
      if (auto response = co_await client.send(vespra::http::get_request(url));
          response && response->status() == 200) {
        for (;;) {
          auto piece = co_await response->next_piece();
          if (!piece) break;
          if (!*piece) {
            ok = true;
            break;
          }
          got += (*piece)->size();
        }
      }
      bytes += got;
      if (ok && got == kBodyBytes) ++complete;
      if (--left == 0) all_done.set_value();
    });
  }
  all_done.get_future().wait();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return Round{elapsed.count(), bytes.load(), complete.load()};
}

}  // namespace

int main() {
  const std::string body(kBodyBytes, 'x');
  vespra::fakes::FakeHttpServer fake([&body](const vespra::fakes::RecordedRequest&) {
    vespra::fakes::FakeResponse r;
    r.piece(body);
    return r;
  });
  vespra::Runtime rt;
  const std::string url = fake.base_url() + "/stream";

  std::vector<double> rates;
  bool all_complete = true;
  for (int round = 1; round <= kRounds; ++round) {
    const Round r = run_round(rt, url);
    const double mbps = static_cast<double>(r.bytes) / 1e6 / r.seconds;
    rates.push_back(mbps);
    all_complete = all_complete && r.complete == kTransfers;
    fmt::print("round {}: {} of {} transfers complete, {:.1f} MiB in {:.3f} s = {:.0f} MB/s\n", round,
               r.complete, kTransfers, static_cast<double>(r.bytes) / (1 << 20), r.seconds, mbps);
  }
  std::sort(rates.begin(), rates.end());
  const double median = rates[rates.size() / 2];
  fmt::print(
      "http_stream: {} x 1 MiB streamed concurrently, {} workers: median {:.0f} MB/s (target >= {:.0f} MB/s) "
      "{}\n",
      kTransfers, rt.thread_count(), median, kTargetMBps,
      (median >= kTargetMBps && all_complete) ? "PASS" : "FAIL");
  return (median >= kTargetMBps && all_complete) ? 0 : 1;
}
