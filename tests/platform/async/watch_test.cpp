/*
 * Sends values through the pair from make_watch() and checks when the receiver notices them, and
 * how each end learns that the other is gone. The receiver tracks whether the latest send has been
 * looked at, so changed() completes for an unseen send and waits otherwise. Except in the
 * two-thread test, coroutines and sends share the test thread, and a waiter advances only while io
 * is pumped.
 */
#include "platform/async/watch.h"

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
using Race = std::variant<std::monostate, std::monostate>;

// changed() raced against a short timer: 0 when it completed, 1 when the timer won.
std::size_t changed_soon(asio::io_context& io, WatchReceiver<bool>& rx) {
  // The closure is a temporary that lives until the end of this full expression, so its captured
  // references hold while run_here() drives the race.
  return run_here(io,
                  [&]() -> asio::awaitable<Race> { co_return co_await (rx.changed() || sleep_for(1ms)); }())
      .index();
}

TEST(Watch, ChangedReportsSendsSinceTheReaderLastLooked) {
  asio::io_context io;
  auto [tx, rx] = make_watch<bool>(false);
  EXPECT_EQ(changed_soon(io, rx), 1u) << "the initial value counts as seen";

  EXPECT_TRUE(tx.send(true));
  EXPECT_EQ(changed_soon(io, rx), 0u) << "a send before changed() completes it at once";
  EXPECT_TRUE(rx.get());
  EXPECT_EQ(changed_soon(io, rx), 1u) << "already looked at";

  EXPECT_TRUE(tx.send(false));
  EXPECT_FALSE(rx.get());
  EXPECT_EQ(changed_soon(io, rx), 1u) << "get() counts as looking";

  // A waiter that lost to the timer is gone: the next send is kept for the next look.
  EXPECT_TRUE(tx.send(true));
  EXPECT_EQ(changed_soon(io, rx), 0u);
}

TEST(Watch, ChangedWinsARaceWhenSentWhileWaiting) {
  asio::io_context io;
  auto [tx, rx] = make_watch<bool>(false);
  std::optional<Race> r;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { r = co_await (rx.changed() || sleep_for(1h)); }, asio::detached);
  // Brings the coroutine to its wait; without this the send would come first and no waiter would
  // be there to wake.
  poll(io);
  EXPECT_FALSE(r);
  tx.send(true);
  // Each 0ms sleep gives control back to io so the woken race can finish and set r.
  run_here(io, [&]() -> asio::awaitable<void> {
    while (!r) co_await sleep_for(0ms);
  }());
  EXPECT_EQ(r->index(), 0u);
  EXPECT_TRUE(rx.get());
}

TEST(Watch, WaitForSeesValuesSentFromAnotherThread) {
  Runtime rt(2);
  auto [tx, rx] = make_watch<int>(0);
  // The thread owns the sender and may finish all fifty sends before wait_for() starts, so the
  // final value has to stay readable after the sender is gone.
  std::jthread sender([&, tx = std::move(tx)]() mutable {
    for (int v = 1; v <= 50; ++v) tx.send(v);
  });
  int seen = test::run_on<int>(rt, [&]() -> asio::awaitable<int> {
    co_await rx.wait_for([](int v) { return v == 50; });
    co_return rx.get();
  });
  EXPECT_EQ(seen, 50);
}

TEST(Watch, SendAfterTheReceiverIsGoneIsIgnored) {
  auto w = make_watch<bool>(false);
  EXPECT_TRUE(w.tx.receiver_alive());
  { auto dropped = std::move(w.rx); }
  EXPECT_FALSE(w.tx.receiver_alive());
  EXPECT_FALSE(w.tx.send(true));
}

TEST(Watch, ReaderLearnsThatTheSenderIsGone) {
  asio::io_context io;
  auto w = make_watch<bool>(false);
  std::optional<asio::error_code> error;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        try {
          co_await w.rx.changed();
        } catch (const asio::system_error& e) {
          error = e.code();
        }
      },
      asio::detached);
  poll(io);
  EXPECT_FALSE(error);
  EXPECT_TRUE(w.rx.sender_alive());
  { auto dropped = std::move(w.tx); }
  poll(io);
  EXPECT_EQ(error, asio::error::eof) << "a waiting reader is woken, not left hanging";
  EXPECT_FALSE(w.rx.sender_alive());

  // A value sent just before the sender went is still seen once.
  auto v = make_watch<bool>(false);
  v.tx.send(true);
  { auto dropped = std::move(v.tx); }
  run_here(io, v.rx.changed());
  EXPECT_TRUE(v.rx.get());
  // The last value has been seen and no sender is left, so changed() throws instead of waiting.
  EXPECT_THROW(run_here(io, v.rx.changed()), asio::system_error);
}

}  // namespace
}  // namespace vespra::async
