#pragma once
#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/async/external.h"

namespace vespra::async {

// A mutex for coroutines: waiting suspends instead of blocking a worker. Waiters are served in
// arrival order; a cancelled waiter leaves the queue and never owns the lock. Any thread, any strand.
class AsyncMutex {
 public:
  // Ownership of the lock; unlocking hands it to the next waiter, on that waiter's executor.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    bool owns_lock() const { return mutex_ != nullptr; }
    explicit operator bool() const { return owns_lock(); }
    void unlock();  // early release; no-op when not owning

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* m) : mutex_(m) {}
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits for the lock (cancellable while waiting).
  asio::awaitable<Guard> lock();
  // The lock at once, or an empty guard when it is held or promised to a waiter.
  Guard try_lock();
  // Waiters in the queue now (for tests and diagnostics).
  std::size_t waiter_count() const;

 private:
  struct Waiter {
    std::uint64_t id;
    Completer<void> completer;
  };
  void release();
  void remove(std::uint64_t id);

  mutable std::mutex mu_;
  bool locked_ = false;
  std::uint64_t next_id_ = 0;
  std::deque<Waiter> waiters_;
};

}  // namespace vespra::async
