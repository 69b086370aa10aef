// Token renewal under load: 1,000 callers ask valid_access_token at once with an expired cache,
// against the fake account service (the real HTTP layer and the real credential store). Target:
// exactly one refresh request, and every caller answered within 20 ms of the refresh answer
// (its p50 and p99 shown beside it).
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "auth/auth_state.h"
#include "auth/tokens.h"
#include "fakes/account_service.h"
#include "platform/async_test_support.h"
#include "platform/runtime.h"

namespace {

constexpr int kCallers = 1000;
constexpr double kTargetMs = 20.0;

// Wall time since the epoch, because it is compared with the answeredAt stamp of the fake service;
// a steady clock has no such shared origin.
double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main() {
  using namespace vespra;
  fakes::FakeAccountService fake;
  auto keychain = std::make_shared<Keychain>();
  auto auth = auth::new_auth_state(keychain);
  auth->urls = {fake.base_url(), fake.base_url()};
  // Declared after the service, the credential store and the account state, so it is destroyed
  // before them and its tasks don't outlive what they use.
  Runtime runtime;

  const auto store = [&](std::string value) {
    return test::run_on<Keychain::WriteResult>(runtime, [&, value] {
      return keychain_write(*keychain, std::string(auth::kRefreshTokenEntry), value);
    });
  };
  if (auto stored = store(fake.issue_refresh_token()); !stored) {
    fmt::print("token_renewal: cannot store the refresh token: {}\n", stored.error());
    return 1;
  }
  // The expiry of 0 lies in the past, so callers can't be served from the cache and must wait for
  // a renewal.
  auth->token = auth::CachedToken{"expired.access.token", 0};

  // Sized up front, and each task writes just its own slot, so the writes need no lock.
  std::vector<double> answered(kCallers);
  std::atomic<int> failed{0};
  std::atomic<int> left{kCallers};
  std::promise<void> all_done;
  for (int i = 0; i < kCallers; ++i) {
    runtime.spawn([&, i]() -> asio::awaitable<void> {
      auto token = co_await auth::valid_access_token(*auth, false);
      // Stamped directly after the token arrives, before the counting, to keep the bench's own
      // work out of the figure.
      answered[i] = wall_ms();
      if (!token) failed.fetch_add(1);
      // fetch_sub returns the value before the subtraction, so just the last of the callers sees 1
      // and the promise is set once. A failed caller counts down too, or the wait below would not
      // end.
      if (left.fetch_sub(1) == 1) all_done.set_value();
    });
  }
  all_done.get_future().wait();

  const auto refreshes = fake.requests("refresh");
  store("");
  // Without an answer time there is nothing to measure the callers against.
  if (refreshes.empty() || refreshes[0]["answeredAt"].is_null()) {
    fmt::print("token_renewal: no refresh was answered ({} callers failed)\n", failed.load());
    return 1;
  }
  const double answer_at = refreshes[0]["answeredAt"].get<double>();
  std::vector<double> after;
  // A stamp earlier than the answer's would give a negative delay; it counts as 0.
  for (double t : answered) after.push_back(std::max(0.0, t - answer_at));
  std::sort(after.begin(), after.end());
  const double p50 = after[after.size() / 2];
  // With 1,000 sorted delays p50 is index 500 and p99 is index 990, leaving nine larger ones.
  const double p99 = after[after.size() * 99 / 100];
  const double worst = after.back();
  // The verdict rests on the slowest caller, not on p99, so one late answer fails the run.
  const bool pass = refreshes.size() == 1 && failed == 0 && worst <= kTargetMs;
  fmt::print(
      "token_renewal: {} callers on an expired cache, {} workers -> {} refresh request(s) (target 1), {} "
      "failed; "
      "answered after the refresh answer: p50 {:.3f} ms, p99 {:.3f} ms, max {:.3f} ms (target every caller "
      "<= "
      "{:.0f} ms) {}\n",
      kCallers, runtime.thread_count(), refreshes.size(), failed.load(), p50, p99, worst, kTargetMs,
      pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
