// resolve_provider for a custom endpoint against the real Secret Service, 1,000 times.
// Budget: median at most 5 ms. Run inside a session bus with an unlocked keyring.
#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/keychain.h"
#include "providers/catalogue.h"
#include "providers/custom_endpoints.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 1000;
constexpr double kBudgetMs = 5.0;

// The result becomes the process exit code: 0 when the median is within budget, 1 when it is over,
// 2 when saving or resolving fails.
asio::awaitable<int> bench(vespra::Keychain& keychain) {
  using namespace vespra::providers;
  auto saved = co_await save_custom_endpoint(keychain, "bench-endpoint", "Bench", "http://127.0.0.1:8000/v1",
                                             std::string("bench-key"));
  if (!saved) {
    std::fprintf(stderr, "setup failed: %s\n", saved.error().c_str());
    co_return 2;
  }
  std::vector<double> ms;
  ms.reserve(kRuns);
  // Runs 1,020 times and drops the first 20, leaving exactly kRuns samples.
  for (int i = 0; i < kRuns + 20; ++i) {
    auto t0 = Clock::now();
    auto c = co_await resolve_provider(keychain, "custom", std::string("bench-endpoint"), std::nullopt);
    auto t1 = Clock::now();
    // Checked after t1 is taken, so the comparison is not timed; a wrong key ends the run rather
    // than counting as a fast sample.
    if (!c || c->api_key != "bench-key") {
      std::fprintf(stderr, "resolve failed: %s\n", c ? "wrong key" : c.error().c_str());
      co_return 2;
    }
    if (i >= 20) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());  // after warm-up
  }
  co_await remove_custom_endpoint(keychain, "bench-endpoint");
  std::sort(ms.begin(), ms.end());
  // With 1,000 sorted samples this is index 500, the upper of the two middle values; p99 below is
  // index 990.
  double median = ms[ms.size() / 2];
  double p99 = ms[static_cast<std::size_t>(ms.size() * 0.99)];
  std::printf("resolve_provider(custom) x%d: median %.3f ms, p99 %.3f ms (budget: median <= %.1f ms)\n",
              kRuns, median, p99, kBudgetMs);
  co_return median <= kBudgetMs ? 0 : 1;
}

}  // namespace

int main() {
  // A missing session bus counts as a skip, not a failure, hence exit code 0.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::printf(
        "resolve_provider: skipped, no session bus (run under dbus-run-session with gnome-keyring)\n");
    return 0;
  }
  vespra::Keychain keychain;
  asio::io_context io;
  // co_spawn only queues the coroutine; io.run() drives it on this thread and returns once no work
  // is left, so get() finds the result ready.
  auto result = asio::co_spawn(io, bench(keychain), asio::use_future);
  io.run();
  return result.get();
}
