#include "platform/async/notify.h"

#include <algorithm>

namespace vespra::async {

asio::awaitable<void> Notify::wait() {
  co_await await_external<void>([this](Completer<void> c) {
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mu_);
      id = ++next_id_;
      waiters_.push_back({id, c});
    }
    c.on_cancel([this, id] { remove(id); });
  });
}

std::size_t Notify::notify_waiters() {
  std::vector<Waiter> woken;
  {
    std::lock_guard lock(mu_);
    woken.swap(waiters_);
  }
  std::size_t n = 0;
  for (auto& w : woken) n += w.completer.complete() ? 1 : 0;
  return n;
}

std::size_t Notify::waiter_count() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

void Notify::remove(std::uint64_t id) {
  std::lock_guard lock(mu_);
  std::erase_if(waiters_, [id](const Waiter& w) { return w.id == id; });
}

}  // namespace vespra::async
