/*
 * Gives each waiter a slot, shared by its ticket and the list, that remembers whether it was
 * notified. notify_waiters() takes the whole list, then marks each slot and completes the await
 * stored there, if one has begun.
 */
#include "platform/async/notify.h"

#include <algorithm>

namespace vespra::async {

Notify::Ticket::~Ticket() {
  if (slot_) notify_->remove(slot_.get());
}

asio::awaitable<void> Notify::Ticket::wait() {
  // A named closure: g++ 12 destroys a closure written inside a co_await expression twice.
  Slot* slot = slot_.get();
  // Uses a raw slot pointer, so the ticket must outlive the wait. Checking notified and storing
  // the completer under one lock leaves no gap for a missed notify.
  auto start = [slot](Completer<void> c) {
    {
      std::lock_guard lock(slot->mu);
      if (!slot->notified) {
        slot->awaiting = c;
        c.on_cancel([slot] {
          std::lock_guard lock(slot->mu);
          slot->awaiting.reset();
        });
        return;
      }
    }
    c.complete();
  };
  co_await await_external<void>(std::move(start));
}

Notify::Ticket Notify::subscribe() {
  auto slot = std::make_shared<Slot>();
  std::lock_guard lock(mu_);
  waiters_.push_back(slot);
  return Ticket(this, std::move(slot));
}

asio::awaitable<void> Notify::wait() {
  Ticket ticket = subscribe();
  co_await ticket.wait();
}

std::size_t Notify::notify_waiters() {
  std::vector<std::shared_ptr<Slot>> woken;
  {
    std::lock_guard lock(mu_);
    // Empties the list, so whoever subscribes from here on waits for the next call.
    woken.swap(waiters_);
  }
  for (auto& slot : woken) {
    std::optional<Completer<void>> awaiting;
    {
      std::lock_guard lock(slot->mu);
      slot->notified = true;
      awaiting = std::move(slot->awaiting);
      slot->awaiting.reset();
    }
    if (awaiting) awaiting->complete_as_continuation();
  }
  // Includes tickets not yet awaited.
  return woken.size();
}

std::size_t Notify::waiter_count() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

void Notify::remove(const Slot* slot) {
  std::lock_guard lock(mu_);
  std::erase_if(waiters_, [slot](const std::shared_ptr<Slot>& s) { return s.get() == slot; });
}

}  // namespace vespra::async
