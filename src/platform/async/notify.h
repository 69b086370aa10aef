#pragma once
#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/async/external.h"

namespace vespra::async {

// Wakes the coroutines waiting at the moment of the call; nothing is stored for later waiters.
// Any thread (the main loop notifies).
class Notify {
  struct Slot;

 public:
  // A place among the waiters, taken when the ticket is made and awaited later: a notify that
  // comes in between is kept for it. Leaves the waiters when it goes.
  class Ticket {
   public:
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&&) = delete;
    Ticket(const Ticket&) = delete;
    ~Ticket();

    // Completes once notified (at once when that already happened); cancellable.
    asio::awaitable<void> wait();

   private:
    friend class Notify;
    Ticket(Notify* notify, std::shared_ptr<Slot> slot) : notify_(notify), slot_(std::move(slot)) {}
    Notify* notify_;
    std::shared_ptr<Slot> slot_;
  };

  Notify() = default;
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  // Joins the waiters now.
  Ticket subscribe();
  // Waits for the next notify_waiters() (cancellable).
  asio::awaitable<void> wait();
  // Wakes every current waiter; returns how many were woken. Called on a worker, the waiters run
  // once its current step ends (or on workers that are free), not each on a worker woken for it.
  std::size_t notify_waiters();
  // Waiters registered now (for tests and diagnostics).
  std::size_t waiter_count() const;

 private:
  struct Slot {
    std::mutex mu;
    bool notified = false;
    std::optional<Completer<void>> awaiting;
  };
  void remove(const Slot* slot);

  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Slot>> waiters_;
};

}  // namespace vespra::async
