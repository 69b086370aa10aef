#include "plugins/sql/pool.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace vespra::sql {

// Shared with the threads, so a pool released on one of its own threads stays valid until that
// thread has left its loop.
struct SqlitePool::Core {
  std::filesystem::path file;
  std::chrono::milliseconds busy_timeout;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Job> jobs;
  bool closing = false;
  // Switching a new file to WAL answers SQLITE_BUSY at once, without the busy timeout, when
  // another connection does the same at that moment; so connections open one at a time.
  std::mutex open_mu;
};

SqlitePool::SqlitePool(PoolOptions options) : file_(options.file), core_(std::make_shared<Core>()) {
  core_->file = options.file;
  core_->busy_timeout = options.busy_timeout;
  const unsigned n = options.connections == 0 ? 1 : options.connections;
  threads_.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    threads_.emplace_back([core = core_] { serve(core); });
    pthread_setname_np(threads_.back().native_handle(),
                       ("vespra-sql-" + std::to_string(i)).substr(0, 15).c_str());
  }
}

SqlitePool::~SqlitePool() {
  close();
}

void SqlitePool::enqueue(Job job) {
  {
    std::lock_guard lock(core_->mu);
    if (core_->closing) throw SqlError("The database is closed.", 0);
    core_->jobs.push_back(std::move(job));
  }
  core_->cv.notify_one();
}

void SqlitePool::close() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(core_->mu);
    core_->closing = true;
    dropped.swap(core_->jobs);
  }
  core_->cv.notify_all();
  for (auto& job : dropped) job(std::unexpected(std::string("The database is closed.")));
  for (auto& t : threads_) {
    if (!t.joinable()) continue;
    // The last owner may let go inside a job on one of our threads; that thread ends on its own.
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
}

bool SqlitePool::closed() const {
  std::lock_guard lock(core_->mu);
  return core_->closing;
}

asio::awaitable<ExecResult> SqlitePool::execute(std::string sql, Json values) {
  return run(
      [sql = std::move(sql), values = std::move(values)](Connection& c) { return c.execute(sql, values); });
}

asio::awaitable<OrderedJson> SqlitePool::select(std::string sql, Json values) {
  return run(
      [sql = std::move(sql), values = std::move(values)](Connection& c) { return c.select(sql, values); });
}

asio::awaitable<std::string> SqlitePool::select_text(std::string sql, Json values) {
  return run([sql = std::move(sql), values = std::move(values)](Connection& c) { return c.select_text(sql, values); });
}

void SqlitePool::serve(const std::shared_ptr<Core>& core) {
  std::optional<Connection> conn;
  for (;;) {
    Core* c = core.get();
    Job job;
    {
      std::unique_lock lock(c->mu);
      c->cv.wait(lock, [c] { return c->closing || !c->jobs.empty(); });
      if (c->jobs.empty()) return;
      job = std::move(c->jobs.front());
      c->jobs.pop_front();
    }
    if (!conn) {
      std::unique_lock open_lock(c->open_mu);
      auto opened = Connection::open(c->file, c->busy_timeout);
      open_lock.unlock();
      if (!opened) {
        job(std::unexpected(opened.error()));
        continue;
      }
      conn.emplace(std::move(*opened));
    }
    // A job that left a transaction open (it threw past its own rollback) must not leak it into
    // the next one.
    job(&*conn);
    if (conn->in_transaction()) sqlite3_exec(conn->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace vespra::sql
