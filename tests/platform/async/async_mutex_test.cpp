/*
 * Checks that the coroutine lock serves waiters in the order they asked, drops a waiter that gives
 * up, and passes straight to the next waiter on release. The first three tests drive one
 * io_context by hand, so each step happens at a known point. The last one runs many tasks on a
 * four-worker Runtime and checks exclusion with shared counters.
 */
#include "platform/async/async_mutex.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <future>
#include <vector>

#include "platform/async/sleep.h"
#include "platform/async_test_support.h"

namespace vespra::async {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test::poll;
using test::run_here;

TEST(AsyncMutex, ServesWaitersInOrderAndSkipsACancelledOne) {
  asio::io_context io;
  AsyncMutex m;
  auto holder = m.try_lock();
  ASSERT_TRUE(holder);
  std::vector<int> order;
  bool third_timed_out = false;
  for (int i = 1; i <= 4; ++i) {
    asio::co_spawn(
        io,
        [&, i]() -> asio::awaitable<void> {
          if (i == 3) {
            // Whichever side finishes first cancels the other: index 0 means the lock was won, 1
            // that the timer ran out. `holder` keeps the lock meanwhile, so the timer wins.
            auto r = co_await (m.lock() || sleep_for(1ms));
            third_timed_out = r.index() == 1;
            if (r.index() == 0) order.push_back(i);
            co_return;
          }
          auto g = co_await m.lock();
          order.push_back(i);
          co_await sleep_for(0ms);  // hold it across a suspension
        },
        asio::detached);
  }
  poll(io);
  ASSERT_EQ(m.waiter_count(), 4u);
  run_here(io, [&]() -> asio::awaitable<void> {
    while (!third_timed_out) co_await sleep_for(1ms);
  }());
  EXPECT_EQ(m.waiter_count(), 3u) << "the cancelled waiter left the queue";

  holder.unlock();
  EXPECT_FALSE(holder);
  // An io_context that has run out of work or was stopped stays stopped, so it needs a restart
  // before run_for can resume the waiters.
  io.restart();
  io.run_for(test::kFailSafe);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(m.waiter_count(), 0u);
  EXPECT_TRUE(m.try_lock()) << "the last guard released the lock";
}

TEST(AsyncMutex, TryLockDoesNotBargePastAHandover) {
  asio::io_context io;
  AsyncMutex m;
  auto first = m.try_lock();
  ASSERT_TRUE(first);
  EXPECT_FALSE(m.try_lock());
  AsyncMutex::Guard second;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { second = co_await m.lock(); }, asio::detached);
  poll(io);

  AsyncMutex::Guard moved(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_TRUE(moved);
  moved = AsyncMutex::Guard();  // releases: handed to the waiter, which has not resumed yet
  // No guard holds the lock at this point, but it already belongs to the waiter, so a newcomer
  // must not get it first.
  EXPECT_FALSE(m.try_lock());
  poll(io);
  EXPECT_TRUE(second);
  second.unlock();
  EXPECT_TRUE(m.try_lock());
}

TEST(AsyncMutex, LockWinsARaceAgainstATimer) {
  asio::io_context io;
  AsyncMutex m;
  auto r = run_here(io, [&]() -> asio::awaitable<std::variant<AsyncMutex::Guard, std::monostate>> {
    co_return co_await (m.lock() || sleep_for(1h));
  }());
  ASSERT_EQ(r.index(), 0u);
  EXPECT_TRUE(std::get<0>(r));
  EXPECT_FALSE(m.try_lock());
}

// Many tasks on many workers, some giving up on a timer: the lock is never held twice, never lost.
TEST(AsyncMutex, ExclusiveAcrossWorkersWithTimeouts) {
  Runtime rt(4);
  AsyncMutex m;
  std::atomic<bool> held{false};
  std::atomic<int> overlaps{0};
  long counter = 0;  // guarded by m only
  std::atomic<int> acquired{0};
  constexpr int kTasks = 16, kRounds = 200;
  std::vector<std::future<void>> done;
  for (int t = 0; t < kTasks; ++t) {
    auto p = std::make_shared<std::promise<void>>();
    done.push_back(p->get_future());
    rt.spawn([&, p, t]() -> asio::awaitable<void> {
      for (int i = 0; i < kRounds; ++i) {
        // Timeouts range from 0 to 49 microseconds and vary by task and round, for example 26 for
        // t = 3 and i = 5, so giving up can coincide with a handover.
        auto r = co_await (m.lock() || sleep_for(std::chrono::microseconds((t * 7 + i) % 50)));
        if (r.index() != 0) continue;
        if (held.exchange(true)) ++overlaps;
        // A plain increment: two holders at once could lose an update and leave counter below the
        // atomic `acquired`, which backs up the check through `held`.
        ++counter;
        ++acquired;
        if (i % 3 == 0) co_await sleep_for(0ms);
        held = false;
      }
      p->set_value();
    });
  }
  for (auto& f : done) ASSERT_EQ(f.wait_for(test::kFailSafe), std::future_status::ready);
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(counter, acquired);
  EXPECT_GT(acquired, 0);
  EXPECT_EQ(m.waiter_count(), 0u);
  EXPECT_TRUE(m.try_lock());
}

}  // namespace
}  // namespace vespra::async
