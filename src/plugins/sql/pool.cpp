#include "plugins/sql/pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace vespra::sql {

// Connections kept open while idle, across all pools of one set of workers; beyond that a
// connection closes when its work is done, so loading many databases holds no file per database.
constexpr std::size_t kMaxIdleConnections = 32;

namespace pool_detail {

// What the workers share: one lock over every pool's queue and connections.
struct Shared {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::shared_ptr<Core>> ready;  // pools with work a worker can start
  std::size_t idle = 0;                     // idle connections across the pools
  bool stopping = false;
};

// One pool's state, guarded by the workers' lock. Shared with the workers, so a pool released
// inside one of its own jobs stays valid until that job has ended.
struct Core {
  std::filesystem::path file;
  std::chrono::milliseconds busy_timeout;
  unsigned max_connections = 1;
  std::shared_ptr<Shared> shared;

  std::deque<Job> jobs;
  std::deque<Job> bulk;     // taken only when `jobs` is empty
  unsigned bulk_busy = 0;   // bulk jobs running
  std::vector<Connection> idle;
  std::vector<sqlite3*> running;  // connections inside a job, for sqlite3_interrupt
  unsigned open = 0;              // connections idle, running or being opened
  unsigned busy = 0;              // jobs running
  bool queued = false;            // in shared->ready
  bool closing = false;
  // Set with `closing`; read without the lock by the connections' progress handler, so a
  // statement that started after the interrupt stops too.
  std::atomic<bool> stop = false;
  std::condition_variable drained;  // busy went down
  // Switching a new file to WAL answers SQLITE_BUSY at once, without the busy timeout, when
  // another connection does the same at that moment; so connections open one at a time.
  std::mutex open_mu;

  unsigned bulk_limit() const { return std::max(1u, max_connections - 1); }
  bool has_startable_job() const { return !jobs.empty() || (!bulk.empty() && bulk_busy < bulk_limit()); }
  bool can_start() const { return !closing && has_startable_job() && (!idle.empty() || open < max_connections); }
};

// The pool whose job this thread is running, so closing it from inside that job does not wait
// for the job itself.
thread_local const void* running_core = nullptr;

namespace {

int stop_requested(void* stop) {
  return static_cast<std::atomic<bool>*>(stop)->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

// Puts `core` on the ready list when a worker could start its next job. Holds the lock.
void offer(Shared& s, const std::shared_ptr<Core>& core) {
  if (core->queued || !core->can_start()) return;
  core->queued = true;
  s.ready.push_back(core);
  s.cv.notify_one();
}

void serve(const std::shared_ptr<Shared>& shared) {
  Shared& s = *shared;
  for (;;) {
    std::shared_ptr<Core> core;
    Job job;
    std::optional<Connection> conn;
    bool bulk = false;
    {
      std::unique_lock lock(s.mu);
      s.cv.wait(lock, [&] { return s.stopping || !s.ready.empty(); });
      if (s.ready.empty()) return;
      core = std::move(s.ready.front());
      s.ready.pop_front();
      core->queued = false;
      if (!core->can_start()) continue;
      if (!core->idle.empty()) {
        conn.emplace(std::move(core->idle.back()));
        core->idle.pop_back();
        --s.idle;
      } else {
        ++core->open;
      }
      bulk = core->jobs.empty();
      std::deque<Job>& from = bulk ? core->bulk : core->jobs;
      job = std::move(from.front());
      from.pop_front();
      if (bulk) ++core->bulk_busy;
      ++core->busy;
      offer(s, core);
    }

    if (!conn) {
      std::unique_lock open_lock(core->open_mu);
      auto opened = Connection::open(core->file, core->busy_timeout);
      open_lock.unlock();
      if (opened) {
        conn.emplace(std::move(*opened));
        sqlite3_progress_handler(conn->handle(), 1000, &stop_requested, &core->stop);
      } else {
        job(std::unexpected(opened.error()));
        std::lock_guard lock(s.mu);
        --core->open;
        --core->busy;
        if (bulk) --core->bulk_busy;
        core->drained.notify_all();
        offer(s, core);
        continue;
      }
    }

    {
      std::lock_guard lock(s.mu);
      core->running.push_back(conn->handle());
      if (core->closing) sqlite3_interrupt(conn->handle());
    }
    conn->clear_changed();
    running_core = core.get();
    job(&*conn);
    // A job that left a transaction open (it threw past its own rollback) must not leak it into
    // the next one.
    if (conn->in_transaction()) sqlite3_exec(conn->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    bool keep;
    {
      std::lock_guard lock(s.mu);
      std::erase(core->running, conn->handle());
      keep = !core->closing && !conn->changed() && s.idle < kMaxIdleConnections;
    }
    if (!keep) conn.reset();  // closed before close() can see the job as done
    {
      std::lock_guard lock(s.mu);
      if (keep) {
        core->idle.push_back(std::move(*conn));
        ++s.idle;
      } else {
        --core->open;
      }
      --core->busy;
      if (bulk) --core->bulk_busy;
      running_core = nullptr;
      core->drained.notify_all();
      offer(s, core);
    }
    // The job may hold the last owner of its pool; it lets go here, outside the lock.
    job = nullptr;
  }
}

}  // namespace pool_detail

using pool_detail::Core;
using pool_detail::Shared;

SqlWorkers::SqlWorkers(unsigned threads) : shared_(std::make_shared<Shared>()) {
  const unsigned n = threads == 0 ? 1 : threads;
  threads_.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    threads_.emplace_back([shared = shared_] { pool_detail::serve(shared); });
    pthread_setname_np(threads_.back().native_handle(),
                       ("vespra-sql-" + std::to_string(i)).substr(0, 15).c_str());
  }
}

SqlWorkers::~SqlWorkers() {
  {
    std::lock_guard lock(shared_->mu);
    shared_->stopping = true;
  }
  shared_->cv.notify_all();
  for (auto& t : threads_) {
    // The last owner may let go inside a job on one of these threads; that thread ends on its own.
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
}

SqlitePool::SqlitePool(PoolOptions options)
    : file_(options.file),
      max_answer_bytes_(options.max_answer_bytes),
      workers_(options.workers
                   ? std::move(options.workers)
                   : std::make_shared<SqlWorkers>(options.connections == 0 ? 1 : options.connections)),
      core_(std::make_shared<pool_detail::Core>()) {
  core_->file = options.file;
  core_->busy_timeout = options.busy_timeout;
  core_->max_connections = options.connections == 0 ? 1 : options.connections;
  core_->shared = workers_->shared_;
}

SqlitePool::~SqlitePool() {
  close();
}

void SqlitePool::enqueue(Job job, Lane lane) {
  auto& s = *core_->shared;
  std::lock_guard lock(s.mu);
  if (core_->closing) throw SqlError("The database is closed.", 0);
  (lane == Lane::bulk ? core_->bulk : core_->jobs).push_back(std::move(job));
  pool_detail::offer(s, core_);
}

void SqlitePool::close() {
  auto& s = *core_->shared;
  std::deque<Job> dropped;
  std::vector<Connection> idle;
  {
    std::lock_guard lock(s.mu);
    core_->closing = true;
    core_->stop = true;
    dropped.swap(core_->jobs);
    for (auto& job : core_->bulk) dropped.push_back(std::move(job));
    core_->bulk.clear();
    for (sqlite3* db : core_->running) sqlite3_interrupt(db);
  }
  for (auto& job : dropped) job(std::unexpected(std::string("The database is closed.")));
  dropped.clear();
  {
    std::unique_lock lock(s.mu);
    // Interrupted work ends soon; a job of this pool that closes it is not waited for.
    const unsigned own = pool_detail::running_core == core_.get() ? 1 : 0;
    core_->drained.wait(lock, [&] { return core_->busy <= own; });
    idle.swap(core_->idle);
    s.idle -= idle.size();
    core_->open -= static_cast<unsigned>(idle.size());
  }
  idle.clear();
}

bool SqlitePool::closed() const {
  std::lock_guard lock(core_->shared->mu);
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

asio::awaitable<PackedRows> SqlitePool::select_packed(std::string sql, Json values) {
  return run(
      [sql = std::move(sql), values = std::move(values), max = max_answer_bytes_](Connection& c) {
        return c.select_packed(sql, values, max);
      },
      Lane::bulk);
}

asio::awaitable<std::string> SqlitePool::select_text(std::string sql, Json values) {
  return run([sql = std::move(sql), values = std::move(values), max = max_answer_bytes_](Connection& c) {
    return c.select_text(sql, values, max);
  });
}

}  // namespace vespra::sql
