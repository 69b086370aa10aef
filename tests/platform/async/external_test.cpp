/*
 * Suspends coroutines in await_external() and resumes them through the Completer passed to the
 * start function, covering results, exceptions and cancellation. Copies of a Completer share one
 * outcome: the first completion, failure or cancellation settles it, and later completions return
 * false. Tests with a Runtime complete from another thread, while those with an io_context run
 * everything on the test thread.
 */
#include "platform/async/external.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/async/sleep.h"
#include "platform/async_test_support.h"

namespace vespra::async {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test::run_here;

TEST(AwaitExternal, CompletionFromAForeignThreadResumesOnTheAwaitersStrand) {
  Runtime rt(4);
  auto strand = rt.make_strand();
  // Declared outside the coroutine because a jthread joins when destroyed; the start function only
  // assigns it and returns.
  std::jthread producer;
  struct Result {
    std::string value;
    bool on_strand = false;
    std::thread::id producer_thread;
  };
  auto result = test::run_on<Result>(rt, [&]() -> asio::awaitable<Result> {
    // Hop onto the strand we check afterwards.
    co_return co_await asio::co_spawn(
        strand,
        [&]() -> asio::awaitable<Result> {
          std::thread::id producer_id;
          auto v = co_await await_external<std::string>([&](Completer<std::string> c) {
            producer = std::jthread([c, &producer_id] {
              // Written before complete() and read only after the await resumes, so the suspended
              // frame still owns producer_id while the thread writes it.
              producer_id = std::this_thread::get_id();
              c.complete("from the producer");
            });
          });
          co_return Result{v, strand.running_in_this_thread(), producer_id};
        },
        asio::use_awaitable);
  });
  EXPECT_EQ(result.value, "from the producer");
  EXPECT_TRUE(result.on_strand);
  EXPECT_NE(result.producer_thread, std::this_thread::get_id());
}

// What the producer does with its Completer, and what the awaiter sees.
TEST(AwaitExternal, ProducerOutcomes) {
  asio::io_context io;
  struct Case {
    const char* name;
    std::function<void(Completer<int>)> start;
    std::optional<int> value;  // nullopt: expect `error` as the exception text
    std::string error;
  };
  // In the second row complete(1) settles the outcome, so complete(2) and fail() return false and
  // the awaiter gets 1. The last row lets its Completer go unused, and the awaiter gets an
  // Abandoned exception instead of waiting forever.
  const Case cases[] = {
      {"completes at once", [](Completer<int> c) { c.complete(4); }, 4, ""},
      {"first completion wins",
       [](Completer<int> c) {
         EXPECT_TRUE(c.complete(1));
         EXPECT_TRUE(c.done());
         EXPECT_FALSE(c.complete(2));
         EXPECT_FALSE(c.fail(std::make_exception_ptr(std::runtime_error("late"))));
       },
       1, ""},
      {"fails", [](Completer<int> c) { c.fail(std::make_exception_ptr(std::runtime_error("it broke"))); },
       std::nullopt, "it broke"},
      {"start throws", [](Completer<int>) { throw std::runtime_error("could not begin"); }, std::nullopt,
       "could not begin"},
      {"throws after completing",
       [](Completer<int> c) {
         c.complete(9);
         // The outcome is already settled, so this exception is dropped and the awaiter gets 9.
         throw std::runtime_error("ignored");
       },
       9, ""},
      {"drops the completer", [](Completer<int>) {}, std::nullopt, Abandoned().what()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = c.start;
    // A row with a value must return and a row without one must throw; each branch checks that
    // first, so *c.value is not read from an empty optional.
    try {
      int v = run_here(io, await_external<int>(start));
      ASSERT_TRUE(c.value.has_value()) << "no error thrown";
      EXPECT_EQ(v, *c.value);
    } catch (const std::exception& e) {
      ASSERT_FALSE(c.value.has_value()) << e.what();
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

TEST(AwaitExternal, CarriesMoveOnlyValuesAndVoid) {
  asio::io_context io;
  auto p = run_here(io, await_external<std::unique_ptr<int>>(
                            [](Completer<std::unique_ptr<int>> c) { c.complete(std::make_unique<int>(5)); }));
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, 5);
  bool ran = false;
  run_here(io, [&]() -> asio::awaitable<void> {
    co_await await_external<void>([](Completer<void> c) { c.complete(); });
    ran = true;
  }());
  EXPECT_TRUE(ran);
}

TEST(AwaitExternal, WinsARaceAgainstATimer) {
  Runtime rt(2);
  std::jthread producer;
  auto r = test::run_on<std::variant<int, std::monostate>>(
      rt, [&]() -> asio::awaitable<std::variant<int, std::monostate>> {
        // Index 0 is the left operand. The race ends only after the losing timer has ended too, so
        // a 1h timer that ignored cancellation would run into the ten seconds of kFailSafe.
        co_return co_await (await_external<int>([&](Completer<int> c) {
                              producer = std::jthread([c] { c.complete(11); });
                            }) ||
                            sleep_for(1h));
      });
  ASSERT_EQ(r.index(), 0u);
  EXPECT_EQ(std::get<0>(r), 11);
}

TEST(AwaitExternal, LosingARaceCancelsTheProducerOnce) {
  asio::io_context io;
  std::optional<Completer<int>> kept;
  int hook_calls = 0;
  auto r = run_here(io, [&]() -> asio::awaitable<std::variant<int, std::monostate>> {
    co_return co_await (await_external<int>([&](Completer<int> c) {
                          // This copy outlives the await, so the test can call the Completer after
                          // the race is lost.
                          kept = c;
                          c.on_cancel([&] { ++hook_calls; });
                        }) ||
                        sleep_for(1ms));
  }());
  EXPECT_EQ(r.index(), 1u);
  EXPECT_EQ(hook_calls, 1);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->done());
  EXPECT_FALSE(kept->complete(3)) << "a late result is ignored";
  int late_hook = 0;
  kept->on_cancel([&] { ++late_hook; });
  EXPECT_EQ(late_hook, 1) << "a hook registered after cancellation runs at once";
  // Runs handlers still queued on io, which would show a second call of the first hook.
  test::poll(io);
  EXPECT_EQ(hook_calls, 1);
}

}  // namespace
}  // namespace vespra::async
