#pragma once
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/system_error.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/async/external.h"

// A watched value with one writer and one reader: the reader sees the latest value and can await
// a change. Used for per-model cancel flags (the main thread sends, the run task awaits).

namespace vespra::async {

namespace detail {

template <class T>
struct WatchShared {
  explicit WatchShared(T v) : value(std::move(v)) {}
  std::mutex mu;
  T value;
  std::uint64_t version = 0;
  bool receiver_alive = true;
  bool sender_alive = true;
  std::uint64_t next_waiter = 0;
  std::optional<std::pair<std::uint64_t, Completer<void>>> waiter;
};

}  // namespace detail

template <class T>
class WatchSender {
 public:
  explicit WatchSender(std::shared_ptr<detail::WatchShared<T>> s) : s_(std::move(s)) {}
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      close();
      s_ = std::move(other.s_);
    }
    return *this;
  }
  ~WatchSender() { close(); }

  // Stores `v` and wakes the reader; any thread. False (and ignored) once the receiver is gone.
  bool send(T v) {
    std::optional<std::pair<std::uint64_t, Completer<void>>> waiter;
    {
      std::lock_guard lock(s_->mu);
      if (!s_->receiver_alive) return false;
      s_->value = std::move(v);
      ++s_->version;
      waiter.swap(s_->waiter);
    }
    if (waiter) waiter->second.complete();
    return true;
  }
  bool receiver_alive() const {
    std::lock_guard lock(s_->mu);
    return s_->receiver_alive;
  }

 private:
  // A reader waiting on a sender that is gone would wait forever: wake it with an error.
  void close() {
    if (!s_) return;
    std::optional<std::pair<std::uint64_t, Completer<void>>> waiter;
    {
      std::lock_guard lock(s_->mu);
      s_->sender_alive = false;
      waiter.swap(s_->waiter);
    }
    if (waiter) waiter->second.fail(closed_error());
    s_.reset();
  }
  static std::exception_ptr closed_error() {
    return std::make_exception_ptr(asio::system_error(asio::error::eof, "watch sender gone"));
  }
  template <class U>
  friend class WatchReceiver;

  std::shared_ptr<detail::WatchShared<T>> s_;
};

template <class T>
class WatchReceiver {
 public:
  explicit WatchReceiver(std::shared_ptr<detail::WatchShared<T>> s) : s_(std::move(s)) {}
  WatchReceiver(WatchReceiver&&) noexcept = default;
  WatchReceiver& operator=(WatchReceiver&& other) noexcept {
    if (this != &other) {
      close();
      s_ = std::move(other.s_);
      seen_ = other.seen_;
    }
    return *this;
  }
  ~WatchReceiver() { close(); }

  // The latest value; counts as having looked, so changed() then waits for the next send.
  T get() {
    std::lock_guard lock(s_->mu);
    seen_ = s_->version;
    return s_->value;
  }

  // Completes once a value was sent since the reader last looked (at once if one already was).
  // Cancellable; throws asio::error::eof when the sender is gone and nothing new is left to see.
  asio::awaitable<void> changed() {
    auto s = s_;
    const auto seen = seen_;
    // Named, not written inside the co_await: see the g++ 12 note in external.h.
    auto start = [s, seen](Completer<void> c) {
      std::unique_lock lock(s->mu);
      if (s->version != seen) {
        lock.unlock();
        c.complete();
        return;
      }
      if (!s->sender_alive) {
        lock.unlock();
        c.fail(WatchSender<T>::closed_error());
        return;
      }
      const auto id = ++s->next_waiter;
      s->waiter.emplace(id, c);
      lock.unlock();
      c.on_cancel([s, id] {
        std::optional<std::pair<std::uint64_t, Completer<void>>> gone;
        std::lock_guard lock(s->mu);
        if (s->waiter && s->waiter->first == id) gone.swap(s->waiter);
      });
    };
    co_await await_external<void>(std::move(start));
    std::lock_guard seen_lock(s_->mu);
    seen_ = s_->version;
  }

  // Completes once pred(value) holds, checking the current value first.
  template <class Pred>
  asio::awaitable<void> wait_for(Pred pred) {
    while (!pred(get())) co_await changed();
  }

  bool sender_alive() const {
    std::lock_guard lock(s_->mu);
    return s_->sender_alive;
  }

 private:
  void close() {
    if (!s_) return;
    std::optional<std::pair<std::uint64_t, Completer<void>>> waiter;
    {
      std::lock_guard lock(s_->mu);
      s_->receiver_alive = false;
      waiter.swap(s_->waiter);
    }
    s_.reset();
  }

  std::shared_ptr<detail::WatchShared<T>> s_;
  std::uint64_t seen_ = 0;
};

template <class T>
struct Watch {
  WatchSender<T> tx;
  WatchReceiver<T> rx;
};

// A new watch holding `initial`, which counts as already seen.
template <class T>
Watch<T> make_watch(T initial) {
  auto s = std::make_shared<detail::WatchShared<T>>(std::move(initial));
  return Watch<T>{WatchSender<T>(s), WatchReceiver<T>(s)};
}

}  // namespace vespra::async
