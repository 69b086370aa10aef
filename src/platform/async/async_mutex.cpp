/*
 * Passes a lock from one coroutine to the next. release() gives ownership straight to the oldest
 * waiter that accepts it and leaves locked_ set, so no newcomer can slip in between; only an empty
 * queue frees the lock. mu_ guards flag and queue and is let go before a completer is called.
 */
#include "platform/async/async_mutex.h"

#include <algorithm>
#include <optional>

namespace vespra::async {

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    mutex_ = std::exchange(other.mutex_, nullptr);
  }
  return *this;
}

void AsyncMutex::Guard::unlock() {
  if (auto* m = std::exchange(mutex_, nullptr)) m->release();
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  co_await await_external<void>([this](Completer<void> c) {
    std::unique_lock lock(mu_);
    if (!locked_) {
      locked_ = true;
      lock.unlock();
      c.complete();
      return;
    }
    const auto id = ++next_id_;
    waiters_.push_back({id, c});
    lock.unlock();
    // Needs mu_ released: if the await is already cancelled, the hook runs at once on this thread
    // and remove() locks mu_ again.
    c.on_cancel([this, id] { remove(id); });
  });
  // Once the handover won, the lock is ours even if cancellation came just after.
  co_return Guard(this);
}

AsyncMutex::Guard AsyncMutex::try_lock() {
  std::lock_guard lock(mu_);
  if (locked_) return Guard();
  locked_ = true;
  return Guard(this);
}

std::size_t AsyncMutex::waiter_count() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

void AsyncMutex::release() {
  for (;;) {
    std::optional<Waiter> next;
    {
      std::lock_guard lock(mu_);
      if (waiters_.empty()) {
        locked_ = false;
        return;
      }
      next.emplace(std::move(waiters_.front()));
      waiters_.pop_front();
    }
    // A waiter cancelled in the meantime refuses the handover; try the one after it.
    if (next->completer.complete()) return;
  }
}

// Finds nothing if release() has already popped the waiter.
void AsyncMutex::remove(std::uint64_t id) {
  std::lock_guard lock(mu_);
  std::erase_if(waiters_, [id](const Waiter& w) { return w.id == id; });
}

}  // namespace vespra::async
