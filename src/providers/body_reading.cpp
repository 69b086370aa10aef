#include "providers/body_reading.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/cancellation_state.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <utility>
#include <variant>

#include "platform/async/sleep.h"
#include "providers/errors.h"
#include "providers/run_model.h"

namespace vespra::providers {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = BodyEnd::Kind;

// What the reader and its racers share; touched on the reading executor only. The signals live
// here because a wait they cancelled clears its slot when it resumes, later; whatever they cancel
// holds this until then.
struct Control {
  Control(asio::any_io_executor executor, async::WatchReceiver<bool> c, std::chrono::milliseconds limit)
      : cancel(std::move(c)), read_limit(limit), timer(std::move(executor)) {}

  // The first reason wins; the reader's wait in progress (or its next one) ends at once.
  void stop(Kind why) {
    if (stopped || task_cancelled) return;
    stopped = why;
    reading.emit(asio::cancellation_type::terminal);
  }

  async::WatchReceiver<bool> cancel;
  const std::chrono::milliseconds read_limit;
  Clock::time_point deadline;  // of the wait in progress: its start plus the read limit
  asio::steady_timer timer;
  std::optional<Kind> stopped;  // cancelled or timeout
  bool task_cancelled = false;  // the reading task itself was cancelled
  asio::cancellation_signal reading;
  asio::cancellation_signal watching;
};

// One timer for the whole body, re-armed to the deadline of the wait in progress whenever it
// fires early: cheaper than a fresh timer per piece, and the same limit.
void arm(const std::shared_ptr<Control>& control) {
  control->timer.expires_at(control->deadline);
  control->timer.async_wait([control](std::error_code ec) {
    if (ec || control->stopped) return;
    if (Clock::now() >= control->deadline) {
      control->stop(Kind::timeout);
    } else {
      arm(control);
    }
  });
}

asio::awaitable<void> watch_stop(std::shared_ptr<Control> control) {
  co_await wait_cancelled(control->cancel);
  control->stop(Kind::cancelled);
}

asio::awaitable<BodyEnd> read_pieces(std::shared_ptr<Control> control, http::HttpResponse& response,
                                     std::function<bool(std::string_view)>& on_piece) {
  for (;;) {
    // A stop that came before this reader was listening (it shares the executor, so never while
    // the reader runs) ends it here.
    if (control->stopped || control->task_cancelled) throw asio::system_error(asio::error::operation_aborted);
    control->deadline = Clock::now() + control->read_limit;
    auto piece = co_await response.next_piece();  // a stop cancels it, which ends the transfer
    if (!piece) co_return BodyEnd{Kind::failed, std::move(piece.error())};
    if (!*piece) co_return BodyEnd{Kind::ended, std::nullopt};
    if (on_piece(**piece)) co_return BodyEnd{Kind::enough, std::nullopt};
  }
}

// The task's own cancellation (the runtime shutting down) reaches the reader through this.
struct ForwardCancel {
  std::shared_ptr<Control> control;
  void operator()(asio::cancellation_type_t) {
    control->task_cancelled = true;
    control->reading.emit(asio::cancellation_type::terminal);
  }
};

// Ends the racers however the reading ends.
struct Racers {
  std::shared_ptr<Control> control;
  asio::cancellation_slot forward;
  ~Racers() {
    forward.clear();
    control->watching.emit(asio::cancellation_type::terminal);
    control->timer.cancel();
  }
};

}  // namespace

asio::awaitable<BodyEnd> read_body(http::HttpResponse& response, async::WatchReceiver<bool> cancel,
                                   std::chrono::milliseconds read_limit,
                                   std::function<bool(std::string_view piece)> on_piece) {
  auto executor = co_await asio::this_coro::executor;
  auto control = std::make_shared<Control>(executor, std::move(cancel), read_limit);
  asio::cancellation_state own = co_await asio::this_coro::cancellation_state;
  Racers racers{control, own.slot()};
  if (racers.forward.is_connected()) racers.forward.emplace<ForwardCancel>(ForwardCancel{control});

  control->deadline = Clock::now() + read_limit;
  arm(control);
  asio::co_spawn(executor, watch_stop(control),
                 asio::bind_cancellation_slot(control->watching.slot(), asio::detached));

  auto reading = asio::co_spawn(executor, read_pieces(control, response, on_piece),
                                asio::bind_cancellation_slot(control->reading.slot(), asio::use_awaitable));
  try {
    co_return co_await std::move(reading);
  } catch (const asio::system_error& e) {
    if (e.code() != asio::error::operation_aborted || !control->stopped || control->task_cancelled) throw;
  }
  co_return BodyEnd{*control->stopped, std::nullopt};
}

asio::awaitable<std::string> status_failure(http::HttpResponse& response, const ProviderConnection& connection) {
  using namespace asio::experimental::awaitable_operators;
  // Awaitables are built outside the co_await expression (g++ 12, see external.h).
  auto reading = response.read_body(kMaxErrorBodyBytes) || async::sleep_for(connection.read_limit);
  auto read = co_await std::move(reading);
  std::string body;
  if (auto* got = std::get_if<0>(&read); got != nullptr && got->has_value()) body = std::move((*got)->bytes);
  co_return http_status_message(connection.provider_name, response.status(), body);
}

}  // namespace vespra::providers
