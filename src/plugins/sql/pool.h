#pragma once
#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/async/external.h"
#include "platform/json.h"
#include "plugins/sql/connection.h"
#include "plugins/sql/error.h"

namespace vespra::sql {

namespace pool_detail {
struct Core;
struct Shared;
// Gets the connection, or why there is none.
using Job = std::move_only_function<void(std::expected<Connection*, std::string>)>;
}  // namespace pool_detail

// Threads that run the work of any number of pools. A pool never owns a thread of its own when
// given these, so the thread count stays the same however many databases are open.
class SqlWorkers {
 public:
  explicit SqlWorkers(unsigned threads);
  ~SqlWorkers();  // stops the threads; no pool may still use them
  SqlWorkers(const SqlWorkers&) = delete;
  SqlWorkers& operator=(const SqlWorkers&) = delete;

 private:
  friend class SqlitePool;
  std::shared_ptr<pool_detail::Shared> shared_;
  std::vector<std::thread> threads_;
};

struct PoolOptions {
  std::filesystem::path file;
  // The most connections open at once to the file.
  unsigned connections = 4;
  std::chrono::milliseconds busy_timeout = Connection::kDefaultBusyTimeout;
  std::size_t max_answer_bytes = kMaxAnswerBytes;  // of select_text
  // The threads to run on; none: the pool starts `connections` threads of its own.
  std::shared_ptr<SqlWorkers> workers;
};

// A few connections to one database file, run by worker threads that take work from the pool's
// queue. A connection opens on a worker when work needs one (and again after a failed open), so
// building a pool never blocks. Awaiting `run` is cancellable: the await ends at once; work that
// has not started is skipped, a running statement finishes in the background and its result is
// dropped. A connection goes back to the pool as it was opened: one whose settings a statement
// changed (a pragma, something temporary) is closed after that work, and the next opens anew.
class SqlitePool {
 public:
  explicit SqlitePool(PoolOptions options);
  ~SqlitePool();  // close()
  SqlitePool(const SqlitePool&) = delete;
  SqlitePool& operator=(const SqlitePool&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // Large reads are bulk work: other work queued meanwhile goes first, and bulk work never holds
  // every connection, so a small statement waits for one statement at most, never for a queue of
  // large reads.
  enum class Lane { normal, bulk };

  // Runs fn(Connection&) on a worker thread and awaits its result or exception.
  // g++ 12 destroys a lambda or brace-initialised temporary twice when it is written directly
  // inside a co_await expression; a lambda with captures that own something must be named first
  // and passed with std::move.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&, Connection&>> run(F fn, Lane lane = Lane::normal);

  // The same inside BEGIN IMMEDIATE ... COMMIT; an exception rolls back.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&, Connection&>> write(F fn) {
    return run([fn = std::move(fn)](Connection& c) mutable { return write_transaction(c, fn); });
  }

  // One statement by itself, as the page runs them.
  asio::awaitable<ExecResult> execute(std::string sql, Json values = nullptr);
  asio::awaitable<OrderedJson> select(std::string sql, Json values = nullptr);
  asio::awaitable<std::string> select_text(std::string sql, Json values = nullptr);
  asio::awaitable<PackedRows> select_packed(std::string sql, Json values = nullptr);

  // Refuses new work, fails queued work with "The database is closed.", interrupts running
  // statements, waits for running work to end and closes the connections. Safe to call more than
  // once and from a job of this pool.
  void close();
  bool closed() const;

 private:
  using Job = pool_detail::Job;
  void enqueue(Job job, Lane lane);  // throws SqlError once closed

  std::filesystem::path file_;
  std::size_t max_answer_bytes_;
  std::shared_ptr<SqlWorkers> workers_;
  std::shared_ptr<pool_detail::Core> core_;
};

template <class F>
asio::awaitable<std::invoke_result_t<F&, Connection&>> SqlitePool::run(F fn, Lane lane) {
  using R = std::invoke_result_t<F&, Connection&>;
  return async::await_external<R>([this, lane, fn = std::move(fn)](async::Completer<R> done) mutable {
    enqueue([done, fn = std::move(fn)](std::expected<Connection*, std::string> conn) mutable {
      if (done.done()) return;  // cancelled while queued
      try {
        if (!conn) throw SqlError(conn.error(), 0);
        if constexpr (std::is_void_v<R>) {
          fn(**conn);
          done.complete();
        } else {
          done.complete(fn(**conn));
        }
      } catch (...) {
        done.fail(std::current_exception());
      }
    }, lane);
  });
}

}  // namespace vespra::sql
