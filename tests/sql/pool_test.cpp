/*
 * Exercises SqlitePool on a temporary file: passing results and errors, connection setup,
 * competing writers, cancellation, the bulk lane, closing, destruction and failed opens. Work
 * given to the pool runs on a connection's thread, and its result or exception comes back at the
 * await. The test thread awaits through the fixture's io_context, helper threads through
 * run_alone. Tests that need a busy pool park jobs on a shared gate, confirm that they are
 * running, and must open the gate before joining them.
 */
#include "plugins/sql/pool.h"

#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "platform/async/sleep.h"
#include "platform/async_test_support.h"
#include "sql_test_support.h"

namespace vespra::sql {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test::run_alone;
using test::TempDir;
using vespra::test::run_here;

class Pool : public ::testing::Test {
 protected:
  TempDir dir;
  asio::io_context io;
  // The tests count on four connections: latches of 4 fill the pool, and three held bulk jobs
  // leave one free.
  std::shared_ptr<SqlitePool> pool = std::make_shared<SqlitePool>(PoolOptions{dir / "pool.db", 4});

  // Blocks the calling thread until the work is done, using the fixture's single io_context; jobs
  // on other threads use run_alone instead.
  template <class T>
  T wait(asio::awaitable<T> a) {
    return run_here(io, std::move(a));
  }
};

TEST_F(Pool, RunsOnConnectionThreadsAndPassesResultsAndErrors) {
  EXPECT_EQ(wait(pool->run([](Connection& c) { return c.select("SELECT 6 * 7 AS n"); })).dump(),
            R"([{"n":42}])");
  try {
    wait(pool->select("SELECT * FROM missing"));
    FAIL() << "no error";
  } catch (const SqlError& e) {
    // The error was raised on a connection's thread and is caught here with SQLite's own text.
    EXPECT_STREQ(e.what(), "no such table: missing");
  }
  auto r = wait(pool->execute("CREATE TABLE t (v)"));
  EXPECT_EQ(r.rows_affected, 0);
  EXPECT_EQ(wait(pool->execute("INSERT INTO t VALUES (?)", Json{"x"})).rows_affected, 1);
  EXPECT_EQ(wait(pool->select("SELECT v FROM t")).dump(), R"([{"v":"x"}])");
}

// Every connection, on its own thread, enforces foreign keys and runs in WAL mode.
TEST_F(Pool, EveryConnectionIsSetUpTheSame) {
  // No job passes until four have arrived, so none can finish early and let its connection serve a
  // second one. With fewer than four running at once the test would hang.
  std::latch all_busy(4);
  std::mutex mu;
  std::set<std::thread::id> threads;
  std::set<std::string> settings;
  auto probe = [&]() -> asio::awaitable<void> {
    co_await pool->run([&](Connection& c) {
      all_busy.arrive_and_wait();  // four jobs at once: one per connection
      // The four jobs leave the latch together and write to the same two sets.
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
      settings.insert(c.select("SELECT * FROM pragma_foreign_keys, pragma_journal_mode").dump());
    });
  };
  // The coroutine reaches its captures through this temporary closure, which lives until the full
  // expression ends; wait does not return before the coroutine is done.
  wait([&]() -> asio::awaitable<void> { co_await ((probe() && probe()) && (probe() && probe())); }());
  EXPECT_EQ(threads.size(), 4u);
  // Equal strings collapse in a set, so a single element means that all four connections reported
  // the same settings.
  EXPECT_EQ(settings, std::set<std::string>{R"([{"foreign_keys":1,"journal_mode":"wal"}])"});
}

// Read-then-write transactions on four connections at once: BEGIN IMMEDIATE makes them queue for
// the write lock instead of failing with SQLITE_BUSY halfway.
TEST_F(Pool, ConcurrentWriteTransactionsNeverSeeBusy) {
  wait(pool->execute("CREATE TABLE counter (n INTEGER)"));
  wait(pool->execute("INSERT INTO counter VALUES (0)"));
  Runtime rt(4);
  std::vector<std::future<void>> done;
  for (int task = 0; task < 8; ++task) {
    // Carries success or the exception from the runtime's thread to the get below, where a busy
    // error would surface.
    auto p = std::make_shared<std::promise<void>>();
    done.push_back(p->get_future());
    rt.spawn([this, p]() -> asio::awaitable<void> {
      try {
        for (int i = 0; i < 25; ++i) {
          co_await pool->write([](Connection& c) {
            // Reading and updating must share one write transaction. If two tasks both read 5,
            // both would store 6 and one step would be lost.
            auto n = c.select("SELECT n FROM counter").at(0)["n"].get<std::int64_t>();
            c.execute("UPDATE counter SET n = ?", Json{n + 1});
          });
        }
        p->set_value();
      } catch (...) {
        p->set_exception(std::current_exception());
      }
    });
  }
  for (auto& f : done) ASSERT_NO_THROW(f.get());
  // 8 tasks times 25 steps; a lost update would leave a smaller number.
  EXPECT_EQ(wait(pool->select("SELECT n FROM counter")).dump(), R"([{"n":200}])");
}

TEST_F(Pool, CancelledAwaitEndsAtOnceAndQueuedWorkIsSkipped) {
  wait(pool->execute("CREATE TABLE t (v)"));
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::latch started(4);
  // Occupy every connection.
  std::vector<std::future<void>> blockers;
  for (int i = 0; i < 4; ++i)
    blockers.push_back(std::async(std::launch::async, [&] {
      run_alone(pool->run([&](Connection&) {
        started.count_down();
        gate.wait();
      }));
    }));
  // Without this wait the insert could find a free connection and run.
  started.wait();

  auto raced = wait([&]() -> asio::awaitable<int> {
    // The first side to finish cancels the other, and the index tells which one won: 0 for the
    // insert, 1 for the timer.
    auto r = co_await (pool->execute("INSERT INTO t VALUES (1)") || async::sleep_for(50ms));
    co_return static_cast<int>(r.index());
  }());
  EXPECT_EQ(raced, 1);  // the timer won; the insert's await ended without waiting for a connection
  release.set_value();
  for (auto& b : blockers) b.get();
  // No row, so the cancelled insert was dropped from the queue and did not run once connections
  // came free.
  EXPECT_EQ(wait(pool->select("SELECT COUNT(*) AS n FROM t")).dump(), R"([{"n":0}])");
}

// Bulk work leaves one of the four connections free, and work queued after it goes first.
TEST_F(Pool, BulkWorkNeverHoldsEveryConnectionNorGoesFirst) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::mutex mu;
  std::vector<std::string> order;
  const auto note = [&](std::string what) {
    std::lock_guard lock(mu);
    order.push_back(std::move(what));
  };
  const auto bulk = [&](std::string name, bool hold) {
    return std::async(std::launch::async, [&, name, hold] {
      run_alone(pool->run(
          [&, name, hold](Connection&) {
            note(name);
            if (hold) gate.wait();
          },
          SqlitePool::Lane::bulk));
    });
  };
  std::vector<std::future<void>> jobs;
  // Three is the most bulk work that may run on four connections.
  for (int i = 0; i < 3; ++i) jobs.push_back(bulk("held", true));
  while ([&] { std::lock_guard lock(mu); return order.size(); }() < 3) std::this_thread::sleep_for(1ms);
  jobs.push_back(bulk("queued", false));
  jobs.push_back(bulk("queued", false));
  std::this_thread::sleep_for(20ms);  // both reach the queue
  // Answered on the free connection while three bulk jobs run and two wait.
  auto small = std::async(std::launch::async, [&] { return run_alone(pool->select("SELECT 7 AS n")).dump(); });
  // Only remembered here and asserted after the release. Returning now would leave the held jobs
  // at the gate, and the futures from std::async would block forever in their destructors.
  const bool answered = small.wait_for(5s) == std::future_status::ready;
  // Noted before the gate opens, so it must stand ahead of both queued jobs, which cannot start
  // until a held one ends.
  note("small");
  release.set_value();
  for (auto& j : jobs) j.get();
  ASSERT_TRUE(answered) << "the small statement waited for the bulk work";
  EXPECT_EQ(small.get(), R"([{"n":7}])");
  EXPECT_EQ(order, (std::vector<std::string>{"held", "held", "held", "small", "queued", "queued"}));
}

TEST_F(Pool, CloseFailsQueuedAndLaterWork) {
  std::promise<void> release;
  std::latch started(4);
  std::shared_future<void> gate = release.get_future().share();
  std::vector<std::future<void>> blockers;
  for (int i = 0; i < 4; ++i)
    blockers.push_back(std::async(std::launch::async, [&] {
      run_alone(pool->run([&](Connection&) {
        started.count_down();
        gate.wait();
      }));
    }));
  started.wait();
  auto queued = std::async(std::launch::async, [&] { return run_alone(pool->select("SELECT 1")); });
  std::this_thread::sleep_for(20ms);  // let it reach the queue
  // close waits for the running jobs, and those wait for the gate that this thread opens later, so
  // it needs its own thread.
  std::thread closer([&] { pool->close(); });
  try {
    // Returns while the gate is still shut: close fails queued work at once, without waiting for
    // the running jobs.
    queued.get();
    ADD_FAILURE() << "queued work ran after close";
  } catch (const SqlError& e) {
    EXPECT_STREQ(e.what(), "The database is closed.");
  }
  release.set_value();  // running work finishes, then close returns
  closer.join();
  for (auto& b : blockers) b.get();
  EXPECT_TRUE(pool->closed());
  EXPECT_THROW(wait(pool->select("SELECT 1")), SqlError);
}

TEST_F(Pool, LastOwnerLettingGoOnAConnectionThreadDoesNotDeadlock) {
  // The member is moved from below and left null, so the call goes through a plain pointer, valid
  // as long as keep holds the pool.
  SqlitePool* raw = pool.get();
  // The job holds the only reference, so the pool is destroyed on its own connection thread.
  auto result = std::async(std::launch::async, [raw, keep = std::move(pool)]() mutable {
    auto work =
        raw->run([keep = std::move(keep)](Connection& c) { return c.select("SELECT 1 AS one").dump(); });
    return run_alone(std::move(work));
  });
  EXPECT_EQ(result.get(), R"([{"one":1}])");
}

TEST_F(Pool, OpenFailureReachesTheAwaitAndIsRetried) {
  auto missing = dir / "later";
  // SQLite creates a missing file but not a missing folder. Constructing the pool does not fail;
  // the error comes with the first statement.
  SqlitePool p(PoolOptions{missing / "x.db", 1});
  try {
    wait(p.select("SELECT 1"));
    FAIL() << "opened a file in a missing folder";
  } catch (const SqlError& e) {
    EXPECT_NE(std::string(e.what()).find("could not be opened"), std::string::npos) << e.what();
  }
  std::filesystem::create_directories(missing);
  // The same pool object succeeds once the folder exists, so a failed open is not remembered.
  EXPECT_EQ(wait(p.select("SELECT 1 AS one")).dump(), R"([{"one":1}])");
}

}  // namespace
}  // namespace vespra::sql
