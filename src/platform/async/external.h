#pragma once
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/defer.hpp>
#include <asio/error.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/system_error.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

// Awaiting a result that a thread of our own produces (database connection threads, the curl
// thread, the credential-store thread, the main loop). The producer gets a Completer; the
// awaiting coroutine resumes on its own executor, and cancelling it ends the await at once.
//
// g++ 12 destroys twice the captures of a lambda (or the members of any aggregate temporary)
// created inside an expression that contains co_await. Capture only pointers, references and
// plain values there, or name the lambda first:
//   auto start = [key = std::string(k)](Completer<int> c) { ... };
//   int v = co_await await_external<int>(std::move(start));

namespace vespra::async {

// Thrown into the awaiting coroutine when every Completer was dropped without an answer.
class Abandoned : public std::runtime_error {
 public:
  Abandoned() : std::runtime_error("The background work ended without an answer.") {}
};

namespace detail {

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// What one await shares between the producer, the cancellation slot and the awaiting handler.
template <class S>
class ExternalState {
 public:
  // `continuation`: the producer runs on a worker and the awaiting coroutine may wait for it to
  // finish its step there (asio's defer) rather than wake another worker.
  using Resume = std::move_only_function<void(std::exception_ptr, std::optional<S>, bool continuation)>;

  explicit ExternalState(Resume resume) : resume_(std::move(resume)) {}

  bool finish(std::exception_ptr error, std::optional<S> value, bool continuation = false) {
    Resume resume;
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      if (phase_ != Phase::pending) return false;
      phase_ = Phase::done;
      resume = std::move(resume_);
      hook = std::move(hook_);  // dropped outside the lock
    }
    resume(std::move(error), std::move(value), continuation);
    return true;
  }

  void cancel() {
    Resume resume;
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      if (phase_ != Phase::pending) return;
      phase_ = Phase::cancelled;
      resume = std::move(resume_);
      hook = std::move(hook_);
    }
    if (hook) hook();
    resume(std::make_exception_ptr(asio::system_error(asio::error::operation_aborted)), std::nullopt, false);
  }

  void on_cancel(std::function<void()> hook) {
    std::unique_lock lock(mu_);
    if (phase_ == Phase::pending) {
      hook_ = std::move(hook);
    } else if (phase_ == Phase::cancelled) {
      lock.unlock();
      if (hook) hook();  // cancelled before the producer asked: stop it now
    }
  }

  bool done() const {
    std::lock_guard lock(mu_);
    return phase_ != Phase::pending;
  }

 private:
  enum class Phase { pending, done, cancelled };
  mutable std::mutex mu_;
  Phase phase_ = Phase::pending;
  Resume resume_;
  std::function<void()> hook_;
};

// Lives as long as some Completer copy does; the last one gone without an answer fails the await.
template <class S>
struct CompleterLink {
  explicit CompleterLink(std::shared_ptr<ExternalState<S>> s) : state(std::move(s)) {}
  CompleterLink(const CompleterLink&) = delete;
  CompleterLink& operator=(const CompleterLink&) = delete;
  const std::shared_ptr<ExternalState<S>> state;
  ~CompleterLink() {
    if (state && !state->done()) state->finish(std::make_exception_ptr(Abandoned{}), std::nullopt);
  }
};

template <class S>
struct CancelHandler {
  explicit CancelHandler(std::shared_ptr<ExternalState<S>> s) : state(std::move(s)) {}
  std::shared_ptr<ExternalState<S>> state;
  void operator()(asio::cancellation_type_t) { state->cancel(); }
};

}  // namespace detail

// The producer's handle: copyable, usable from any thread; the first completion wins.
template <class T>
class Completer {
  using S = detail::Stored<T>;

 public:
  explicit Completer(std::shared_ptr<detail::ExternalState<S>> state)
      : link_(std::make_shared<detail::CompleterLink<S>>(std::move(state))) {}

  // Delivers the result; false when the await already ended (completed, failed or cancelled).
  bool complete(S value) const requires(!std::is_void_v<T>) {
    return link_->state->finish(nullptr, std::move(value));
  }
  bool complete() const requires std::is_void_v<T> { return link_->state->finish(nullptr, std::monostate{}); }
  // The same, for a producer on a worker that wakes many awaiters in one go: each resumes when this
  // worker's current step ends, or on another worker that is free, instead of every completion
  // waking a worker of its own.
  bool complete_as_continuation() const requires std::is_void_v<T> {
    return link_->state->finish(nullptr, std::monostate{}, true);
  }
  // Makes the await throw `error`; false when it already ended.
  bool fail(std::exception_ptr error) const { return link_->state->finish(std::move(error), std::nullopt); }
  bool done() const { return link_->state->done(); }
  // Called once, on the cancelling thread, if the await is cancelled first (at once if it already
  // was). Replaces an earlier hook.
  void on_cancel(std::function<void()> hook) const { link_->state->on_cancel(std::move(hook)); }

 private:
  std::shared_ptr<detail::CompleterLink<S>> link_;
};

namespace detail {

template <class S, class Handler>
auto make_resume(Handler handler) {
  auto slot = asio::get_associated_cancellation_slot(handler);
  auto work = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
  return [handler = std::move(handler), slot, work](std::exception_ptr error, std::optional<S> value,
                                                    bool continuation) mutable {
    // Slots are not thread-safe: clear ours on the handler's executor, where cancellation comes from.
    auto resume = [handler = std::move(handler), slot, error = std::move(error),
                   value = std::move(value)]() mutable {
      if (slot.is_connected()) slot.clear();
      std::move(handler)(std::move(error), std::move(value));
    };
    if (continuation)
      asio::defer(work, std::move(resume));
    else
      asio::post(work, std::move(resume));
  };
}

}  // namespace detail

// Calls start(Completer<T>) once and awaits the result. Cancellation of any type ends the await
// at once with asio::error::operation_aborted and runs the producer's on_cancel hook.
template <class T, class Start>
asio::awaitable<T> await_external(Start start) {
  using S = detail::Stored<T>;
  auto init = [start = std::move(start)](auto handler) mutable {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto state = std::make_shared<detail::ExternalState<S>>(detail::make_resume<S>(std::move(handler)));
    if (slot.is_connected()) slot.template emplace<detail::CancelHandler<S>>(state);
    Completer<T> completer(state);
    try {
      start(completer);
    } catch (...) {
      completer.fail(std::current_exception());
    }
  };
  std::optional<S> result = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                                          void(std::exception_ptr, std::optional<S>)>(
      std::move(init), asio::use_awaitable);
  if constexpr (!std::is_void_v<T>) co_return std::move(*result);
}

}  // namespace vespra::async
