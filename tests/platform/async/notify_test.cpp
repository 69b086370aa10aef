#include "platform/async/notify.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <thread>

#include "platform/async/sleep.h"
#include "platform/async_test_support.h"

namespace vespra::async {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test::poll;
using test::run_here;

TEST(Notify, WakesEveryCurrentWaiterAndStoresNothing) {
  asio::io_context io;
  Notify n;
  EXPECT_EQ(n.notify_waiters(), 0u);  // nobody waits: nothing is kept
  int woken = 0;
  for (int i = 0; i < 3; ++i) {
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          co_await n.wait();
          ++woken;
        },
        asio::detached);
  }
  poll(io);
  ASSERT_EQ(n.waiter_count(), 3u);
  EXPECT_EQ(n.notify_waiters(), 3u);
  poll(io);
  EXPECT_EQ(woken, 3);

  // A wait that starts after the notify is not woken by it; the timer wins and the waiter is gone.
  auto r = run_here(io, [&]() -> asio::awaitable<std::variant<std::monostate, std::monostate>> {
    co_return co_await (n.wait() || sleep_for(1ms));
  }());
  EXPECT_EQ(r.index(), 1u);
  EXPECT_EQ(n.waiter_count(), 0u);
  EXPECT_EQ(n.notify_waiters(), 0u);
}

TEST(Notify, WaitWinsARaceWhenNotifiedFromAnotherThread) {
  Runtime rt(2);
  Notify n;
  std::jthread notifier([&] {
    // Keeps notifying until the waiter was there to be woken.
    const auto end = std::chrono::steady_clock::now() + test::kFailSafe;
    while (n.notify_waiters() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  });
  auto r = test::run_on<std::variant<std::monostate, std::monostate>>(
      rt, [&]() -> asio::awaitable<std::variant<std::monostate, std::monostate>> {
        co_return co_await (n.wait() || sleep_for(1h));
      });
  EXPECT_EQ(r.index(), 0u);
  EXPECT_EQ(n.waiter_count(), 0u);
}

TEST(Notify, ATicketKeepsANotifyThatComesBeforeItsWait) {
  asio::io_context io;
  Notify n;
  auto early = n.subscribe();
  auto unrelated = std::make_optional(n.subscribe());
  EXPECT_EQ(n.waiter_count(), 2u);
  unrelated.reset();  // a ticket that goes leaves the waiters
  EXPECT_EQ(n.waiter_count(), 1u);
  EXPECT_EQ(n.notify_waiters(), 1u);
  // Notified before the wait began: the wait ends at once.
  auto r = run_here(io, [&]() -> asio::awaitable<std::variant<std::monostate, std::monostate>> {
    co_return co_await (early.wait() || sleep_for(1h));
  }());
  EXPECT_EQ(r.index(), 0u);
  // A ticket taken after the notify is not woken by it.
  auto late = n.subscribe();
  auto r2 = run_here(io, [&]() -> asio::awaitable<std::variant<std::monostate, std::monostate>> {
    co_return co_await (late.wait() || sleep_for(1ms));
  }());
  EXPECT_EQ(r2.index(), 1u);
}

}  // namespace
}  // namespace vespra::async
