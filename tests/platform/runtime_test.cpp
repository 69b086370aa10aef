/*
 * Runs Runtime on real worker threads and checks how it picks its thread count, how spawned
 * coroutines share workers and strands, and how shutdown ends them. Tasks report back through
 * promises, atomics and Ending records that live in the test, and the test thread waits for these
 * with a kFailSafe limit, so a hang becomes a failure. Several tests wait until a task has really
 * started before they shut the runtime down, as the outcome depends on that order.
 */
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <asio/system_error.hpp>
#include <atomic>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/async/notify.h"
#include "platform/async/sleep.h"
#include "platform/async/watch.h"
#include "platform/async_test_support.h"

namespace vespra {
namespace {

using namespace std::chrono_literals;
using async::sleep_for;
using test::kFailSafe;

// Restores VESPRA_WORKERS after a test changed it.
class WorkersEnv {
 public:
  // Copies the text, because a later setenv or unsetenv may invalidate the pointer that getenv
  // returned.
  WorkersEnv() {
    if (const char* v = std::getenv("VESPRA_WORKERS")) saved_ = v;
  }
  // An empty optional means the variable was not set, which is restored differently from a
  // variable set to an empty string.
  ~WorkersEnv() {
    if (saved_)
      setenv("VESPRA_WORKERS", saved_->c_str(), 1);
    else
      unsetenv("VESPRA_WORKERS");
  }

 private:
  std::optional<std::string> saved_;
};

TEST(Runtime, DefaultThreadCountReadsPositiveWorkersOnly) {
  WorkersEnv restore;
  // hardware_concurrency may return 0 when the count is unknown; the runtime is still expected to
  // have one thread then.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  struct Case {
    const char* value;  // nullptr: unset
    unsigned expected;
  };
  // Only a whole positive number that fits counts: "2x" has text after the digits, and twenty
  // nines exceed even 64 bits, so both fall back to the processor count.
  const Case cases[] = {
      {"3", 3},
      {"1", 1},
      {nullptr, processors},
      {"", processors},
      {"0", processors},
      {"-2", processors},
      {"2x", processors},
      {"abc", processors},
      {"99999999999999999999", processors},
  };
  for (const auto& c : cases) {
    if (c.value)
      setenv("VESPRA_WORKERS", c.value, 1);
    else
      unsetenv("VESPRA_WORKERS");
    EXPECT_EQ(Runtime::default_thread_count(), c.expected) << (c.value ? c.value : "(unset)");
  }
  setenv("VESPRA_WORKERS", "2", 1);
  Runtime rt;
  EXPECT_EQ(rt.thread_count(), 2u);
  // An explicit count wins over the variable, which still says 2 here.
  EXPECT_EQ(Runtime(3).thread_count(), 3u);
}

// With a single worker, a task waiting on another must not hold the worker.
TEST(Runtime, OneWorkerRunsATaskThatWaitsOnAnother) {
  Runtime rt(1);
  auto [tx, rx] = async::make_watch<int>(0);
  std::promise<std::thread::id> waiter_thread, sender_thread;
  // The init capture holds a pointer to the structured binding, so the receiver stays in the test
  // body and must outlive the task.
  rt.spawn([&, rx = &rx]() -> asio::awaitable<void> {
    // The value 1 must not end this wait, only the 2 that follows it.
    co_await rx->wait_for([](int v) { return v == 2; });
    waiter_thread.set_value(std::this_thread::get_id());
  });
  rt.spawn([&, tx = &tx]() -> asio::awaitable<void> {
    tx->send(1);
    // An await between the two sends, where the one worker can turn to the waiter.
    co_await sleep_for(0ms);
    tx->send(2);
    sender_thread.set_value(std::this_thread::get_id());
  });
  auto a = waiter_thread.get_future();
  auto b = sender_thread.get_future();
  ASSERT_EQ(a.wait_for(kFailSafe), std::future_status::ready);
  ASSERT_EQ(b.wait_for(kFailSafe), std::future_status::ready);
  // If the waiter kept the worker while waiting, the sender would never run and the waits above
  // would reach their limit.
  EXPECT_EQ(a.get(), b.get());
  EXPECT_TRUE(rt.shutdown(5s));
}

TEST(Runtime, TasksRunOnTheirStrand) {
  Runtime rt(4);
  auto strand = rt.make_strand();
  std::promise<bool> on_strand;
  // The check comes after a sleep, so it covers the resumption too: with four workers, a task
  // resumed off its strand would show up as false.
  rt.spawn_on(strand, [&]() -> asio::awaitable<void> {
    co_await sleep_for(1ms);
    on_strand.set_value(strand.running_in_this_thread());
  });
  auto f = on_strand.get_future();
  ASSERT_EQ(f.wait_for(kFailSafe), std::future_status::ready);
  EXPECT_TRUE(f.get());
}

// Records how a task ended: it saw the cancellation, and its locals were unwound.
struct Ending {
  // Atomic because a worker writes the flags while the test thread reads them.
  std::atomic<bool> aborted{false};
  std::atomic<bool> unwound{false};
};
struct Sentinel {
  Ending* e;
  ~Sentinel() { e->unwound = true; }
};

// Holds e by reference for as long as the coroutine lives, so the Ending must outlive the task.
asio::awaitable<void> record(Ending& e, asio::awaitable<void> body) {
  // Sits in the coroutine frame, so its destructor runs whether the body returns, throws or the
  // frame is destroyed while suspended.
  Sentinel s{&e};
  try {
    co_await std::move(body);
  } catch (const asio::system_error& err) {
    if (err.code() == asio::error::operation_aborted) e.aborted = true;
    // Passed on so that the task ends by the same exception as it would without this wrapper.
    throw;
  }
}

TEST(Runtime, ShutdownCancelsWaitingAndSleepingTasks) {
  Runtime rt(2);
  async::Notify never;
  Ending waiting, sleeping, sharing;
  std::promise<void> sleeping_started, sharing_started;
  rt.spawn([&]() { return record(waiting, never.wait()); });
  // Two tasks on one strand: each has its own cancellation.
  auto strand = rt.make_strand();
  rt.spawn_on(strand, [&]() -> asio::awaitable<void> {
    // Set from inside the task: a shutdown before the task began would leave record uncalled and
    // both flags false.
    sleeping_started.set_value();
    co_await record(sleeping, sleep_for(1h));
  });
  rt.spawn_on(strand, [&]() -> asio::awaitable<void> {
    sharing_started.set_value();
    co_await record(sharing, sleep_for(1h));
  });
  ASSERT_EQ(sleeping_started.get_future().wait_for(kFailSafe), std::future_status::ready);
  ASSERT_EQ(sharing_started.get_future().wait_for(kFailSafe), std::future_status::ready);
  // This task has no promise to signal with, so the test polls until its wait is registered.
  const auto end = std::chrono::steady_clock::now() + kFailSafe;
  while (never.waiter_count() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  ASSERT_EQ(never.waiter_count(), 1u);

  EXPECT_TRUE(rt.shutdown(5s));
  for (Ending* e : {&waiting, &sleeping, &sharing}) {
    EXPECT_TRUE(e->aborted);
    EXPECT_TRUE(e->unwound);
  }
  EXPECT_EQ(never.waiter_count(), 0u);
  EXPECT_TRUE(rt.shutdown(1s)) << "a second shutdown reports the first one's result";
}

TEST(Runtime, SpawnAfterShutdownNeverStarts) {
  Runtime rt(1);
  ASSERT_TRUE(rt.shutdown(1s));
  std::atomic<bool> called{false};
  rt.spawn([&]() -> asio::awaitable<void> {
    called = true;
    co_return;
  });
  rt.spawn_on(rt.make_strand(), [&]() -> asio::awaitable<void> {
    called = true;
    co_return;
  });
  EXPECT_FALSE(called);
}

TEST(Runtime, EscapingExceptionsAreSwallowed) {
  Runtime rt(1);
  rt.spawn([]() -> asio::awaitable<void> {
    co_await sleep_for(0ms);
    throw std::runtime_error("boom");
  });
  // Without co_await or co_return this lambda is a plain function, so the exception leaves the
  // call itself and no awaitable is ever returned.
  rt.spawn([]() -> asio::awaitable<void> { throw std::logic_error("before the first await"); });
  rt.spawn(Runtime::Task{});  // empty: throws bad_function_call inside the task
  // The answer 7 shows that the only worker survived the three failures before it.
  EXPECT_EQ(test::run_on<int>(rt, []() -> asio::awaitable<int> { co_return 7; }), 7);
  EXPECT_TRUE(rt.shutdown(5s));
}

TEST(Runtime, DestructorCancelsWhatIsStillRunning) {
  // Declared outside the block so that both outlive the runtime, whose destructor is still ending
  // the task that uses them.
  Ending sleeping;
  std::promise<void> started;
  {
    Runtime rt(1);
    rt.spawn([&]() -> asio::awaitable<void> {
      started.set_value();
      co_await record(sleeping, sleep_for(1h));
    });
    ASSERT_EQ(started.get_future().wait_for(kFailSafe), std::future_status::ready);
  }
  EXPECT_TRUE(sleeping.aborted);
  EXPECT_TRUE(sleeping.unwound);
}

// A worker blocked outside Asio cannot be joined: shutdown gives up on it by the deadline.
TEST(Runtime, ShutdownDoesNotHangOnABlockedWorker) {
  auto release = std::make_shared<std::promise<void>>();
  // After the reset below, only the task's closure keeps this alive, so the weak pointer expires
  // once the closure is destroyed.
  auto witness = std::make_shared<int>(0);
  std::weak_ptr<int> alive = witness;
  std::promise<void> blocking;
  {
    Runtime rt(1);
    // The gate is a shared_future held by value, so the blocked task can go on waiting after the
    // runtime has left its scope.
    rt.spawn([&blocking, gate = release->get_future().share(), witness]() -> asio::awaitable<void> {
      blocking.set_value();
      gate.wait();  // deliberately blocks the worker
      co_return;
    });
    witness.reset();
    ASSERT_EQ(blocking.get_future().wait_for(kFailSafe), std::future_status::ready);
    EXPECT_FALSE(rt.shutdown(100ms));
  }
  // Let the detached worker finish before the test ends.
  release->set_value();
  // Polls for the closure's destruction, which tells that the worker got past the gate and dropped
  // the task.
  const auto end = std::chrono::steady_clock::now() + kFailSafe;
  while (!alive.expired() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  EXPECT_TRUE(alive.expired());
}

}  // namespace
}  // namespace vespra
