/*
 * Runs plain callables through BlockingThread::run() and checks where they run, in what order, and
 * how a result or exception gets back to the awaiting coroutine. Three tests drive an io_context
 * from the test thread, so coroutines advance only while it is pumped; the last uses a Runtime
 * with one worker. Destroying a BlockingThread waits for its queue, so the inner scopes place that
 * wait before the final checks.
 */
#include "platform/async/blocking_thread.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "platform/async/sleep.h"
#include "platform/async_test_support.h"

namespace vespra::async {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test::poll;
using test::run_here;

TEST(BlockingThread, RunsCallsOffTheCallingThread) {
  asio::io_context io;
  BlockingThread bt("test-blocking");
  auto id = run_here(io, bt.run([] { return std::this_thread::get_id(); }));
  EXPECT_NE(id, std::this_thread::get_id());

  bool ran = false;
  run_here(io, bt.run([&] { ran = true; }));
  EXPECT_TRUE(ran);

  try {
    // Without `-> int` this lambda would return void.
    run_here(io, bt.run([]() -> int { throw std::runtime_error("the store is locked"); }));
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the store is locked");
  }
}

TEST(BlockingThread, RunsInOrderAndDrainsOnDestruction) {
  asio::io_context io;
  std::vector<int> order;  // written on the blocking thread only, read after it joined
  std::vector<int> results;
  {
    BlockingThread bt("test-drain");
    for (int i = 0; i < 5; ++i) {
      asio::co_spawn(
          io,
          [&, i]() -> asio::awaitable<void> {
            results.push_back(co_await bt.run([&order, i] {
              order.push_back(i);
              return i * 10;
            }));
          },
          asio::detached);
    }
    poll(io);  // every call is queued; the destructor must still run them all
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  // poll() may have left the context stopped, and run_for() on a stopped context returns at once
  // without resuming the coroutines.
  io.restart();
  io.run_for(test::kFailSafe);
  EXPECT_EQ(results, (std::vector<int>{0, 10, 20, 30, 40}));
}

TEST(BlockingThread, SkipsACallCancelledBeforeItStarted) {
  asio::io_context io;
  std::promise<void> release;
  bool second_ran = false;
  {
    BlockingThread bt("test-cancel");
    std::optional<std::variant<std::monostate, std::monostate>> r;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          // Occupies the blocking thread until release is set, so the second call has to stay
          // queued behind it.
          auto wait = [f = release.get_future()]() mutable { f.wait(); };
          co_await bt.run(std::move(wait));
        },
        asio::detached);
    r = run_here(io, [&]() -> asio::awaitable<std::variant<std::monostate, std::monostate>> {
      co_return co_await (bt.run([&] { second_ran = true; }) || sleep_for(1ms));
    }());
    EXPECT_EQ(r->index(), 1u);
    // Has to come before the closing brace: the destructor waits for the first call, which would
    // otherwise never return.
    release.set_value();
  }
  EXPECT_FALSE(second_ran);
}

// The blocking call waits for something another task produces on the only worker.
TEST(BlockingThread, KeepsTheOnlyWorkerFree) {
  Runtime rt(1);
  BlockingThread bt("test-worker");
  std::promise<int> from_b;
  // If bt.run() held the worker, this timer could never resume, from_b would stay unset and
  // run_on() would throw after kFailSafe.
  rt.spawn([&]() -> asio::awaitable<void> {
    co_await sleep_for(1ms);
    from_b.set_value(42);
  });
  int v = test::run_on<int>(rt, [&]() -> asio::awaitable<int> {
    auto wait = [f = from_b.get_future()]() mutable { return f.get(); };
    co_return co_await bt.run(std::move(wait));
  });
  EXPECT_EQ(v, 42);
}

}  // namespace
}  // namespace vespra::async
