#include "gate.h"

namespace vespra::fakes {

void Gate::open() {
  std::vector<async::Completer<void>> waiters;
  {
    std::lock_guard lock(mu_);
    open_ = true;
    waiters.swap(waiters_);
  }
  for (auto& w : waiters) w.complete();
}

bool Gate::is_open() const {
  std::lock_guard lock(mu_);
  return open_;
}

asio::awaitable<void> Gate::wait() {
  // Named: g++ 12 destroys a closure written inside a co_await expression twice.
  auto start = [this](async::Completer<void> c) {
    std::unique_lock lock(mu_);
    if (open_) {
      lock.unlock();
      c.complete();
      return;
    }
    waiters_.push_back(c);
  };
  co_await async::await_external<void>(std::move(start));
}

}  // namespace vespra::fakes
