#pragma once
#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/async/external.h"

namespace vespra::async {

// Wakes the coroutines waiting at the moment of the call; nothing is stored for later waiters.
// Any thread (the main loop notifies).
class Notify {
 public:
  Notify() = default;
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  // Waits for the next notify_waiters() (cancellable).
  asio::awaitable<void> wait();
  // Wakes every current waiter; returns how many were woken.
  std::size_t notify_waiters();
  // Waiters registered now (for tests and diagnostics).
  std::size_t waiter_count() const;

 private:
  struct Waiter {
    std::uint64_t id;
    Completer<void> completer;
  };
  void remove(std::uint64_t id);

  mutable std::mutex mu_;
  std::uint64_t next_id_ = 0;
  std::vector<Waiter> waiters_;
};

}  // namespace vespra::async
