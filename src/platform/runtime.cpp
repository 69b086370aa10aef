#include "platform/runtime.h"

#include <algorithm>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vespra {
namespace {

using namespace std::chrono_literals;

// How long stopped workers get to leave run() before they are given up on.
constexpr auto kStopGrace = 50ms;

// One spawned task. `signal` and the flags are touched on `strand` only.
struct TaskEntry {
  explicit TaskEntry(Runtime::Strand s) : strand(std::move(s)) {}
  Runtime::Strand strand;
  asio::cancellation_signal signal;
  bool started = false;
  bool done = false;
  bool cancel_requested = false;
};

// Shared with the workers, so a worker that had to be detached never outlives what it runs.
struct Core {
  asio::io_context io;
  std::atomic<bool> stopping{false};

  std::mutex mu;
  std::condition_variable cv;
  std::uint64_t next_id = 0;
  std::unordered_map<std::uint64_t, std::shared_ptr<TaskEntry>> tasks;
  std::vector<bool> exited;  // per worker

  void finish(std::uint64_t id) {
    std::lock_guard lock(mu);
    tasks.erase(id);
    if (tasks.empty()) cv.notify_all();
  }
};

unsigned parse_positive(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  unsigned long long n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + static_cast<unsigned>(*p - '0');
    if (n > 4096) return 0;  // nonsense: fall back to the processor count
  }
  return static_cast<unsigned>(n);
}

}  // namespace

struct Runtime::Impl {
  using WorkExecutor = std::decay_t<decltype(asio::prefer(std::declval<asio::io_context::executor_type>(),
                                                          asio::execution::outstanding_work.tracked))>;

  std::shared_ptr<Core> core = std::make_shared<Core>();
  std::optional<WorkExecutor> work;
  std::vector<std::thread> workers;
  bool shut_down = false;
  bool shutdown_result = true;
  std::mutex shutdown_mu;  // one shutdown at a time

  void start(unsigned n) {
    work.emplace(asio::prefer(core->io.get_executor(), asio::execution::outstanding_work.tracked));
    core->exited.assign(n, false);
    for (unsigned i = 0; i < n; ++i) {
      workers.emplace_back([core = core, i] {
        for (;;) {
          try {
            core->io.run();
            break;
          } catch (...) {
            // A handler threw; the pool keeps going.
          }
        }
        std::lock_guard lock(core->mu);
        core->exited[i] = true;
        core->cv.notify_all();
      });
    }
  }
};

Runtime::Runtime(unsigned threads) : impl_(std::make_unique<Impl>()) {
  impl_->start(threads == 0 ? default_thread_count() : threads);
}

Runtime::~Runtime() {
  shutdown(std::chrono::milliseconds(2000));
}

unsigned Runtime::default_thread_count() {
  if (unsigned n = parse_positive(std::getenv("VESPRA_WORKERS")); n > 0) return n;
  return std::max(1u, std::thread::hardware_concurrency());
}

asio::io_context& Runtime::context() {
  return impl_->core->io;
}

Runtime::Strand Runtime::make_strand() {
  return asio::make_strand(impl_->core->io);
}

unsigned Runtime::thread_count() const {
  return static_cast<unsigned>(impl_->workers.size());
}

void Runtime::spawn(Task task) {
  spawn_on(make_strand(), std::move(task));
}

void Runtime::spawn_on(Strand strand, Task task) {
  Core* core = impl_->core.get();  // handlers live inside core->io, so the raw pointer is safe
  auto entry = std::make_shared<TaskEntry>(strand);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(core->mu);
    if (core->stopping) return;
    id = ++core->next_id;
    core->tasks.emplace(id, entry);
  }
  // Started from the strand, never inline in the caller.
  asio::post(strand, [core, entry, id, task = std::move(task)]() mutable {
    if (core->stopping || entry->cancel_requested) {
      entry->done = true;
      core->finish(id);
      return;
    }
    entry->started = true;
    auto on_done = [core, entry, id](std::exception_ptr) {
      // Exceptions that escape a task are swallowed: a task answers its caller itself.
      entry->done = true;
      // The coroutine is still unwinding on this strand: free its signal after that.
      asio::post(entry->strand, [core, entry, id] { core->finish(id); });
    };
    asio::co_spawn(
        entry->strand, [task = std::move(task)]() -> asio::awaitable<void> { co_await task(); },
        asio::bind_cancellation_slot(entry->signal.slot(),
                                     asio::bind_executor(entry->strand, std::move(on_done))));
  });
}

bool Runtime::shutdown(std::chrono::milliseconds deadline) {
  std::lock_guard once(impl_->shutdown_mu);
  if (impl_->shut_down) return impl_->shutdown_result;
  impl_->shut_down = true;
  Core& core = *impl_->core;
  const auto end = std::chrono::steady_clock::now() + deadline;

  std::vector<std::shared_ptr<TaskEntry>> running;
  {
    std::lock_guard lock(core.mu);
    core.stopping = true;
    for (auto& [id, entry] : core.tasks) running.push_back(entry);
  }
  // Cancellation signals are not thread-safe: emit each on its task's strand.
  for (auto& entry : running) {
    asio::post(entry->strand, [entry] {
      entry->cancel_requested = true;
      if (entry->started && !entry->done) entry->signal.emit(asio::cancellation_type::terminal);
    });
  }
  running.clear();

  bool ok = true;
  {
    std::unique_lock lock(core.mu);
    ok = core.cv.wait_until(lock, end, [&] { return core.tasks.empty(); });
  }
  impl_->work.reset();
  if (!ok) core.io.stop();

  auto all_exited = [&] {
    for (bool e : core.exited)
      if (!e) return false;
    return true;
  };
  {
    std::unique_lock lock(core.mu);
    if (!core.cv.wait_until(lock, end, all_exited)) {
      ok = false;  // something outside the tasks still holds work, or a handler blocks
      lock.unlock();
      core.io.stop();
      lock.lock();
      core.cv.wait_for(lock, kStopGrace, all_exited);
    }
  }

  const auto self = std::this_thread::get_id();
  for (std::size_t i = 0; i < impl_->workers.size(); ++i) {
    auto& t = impl_->workers[i];
    bool exited = false;
    {
      std::lock_guard lock(core.mu);
      exited = core.exited[i];
    }
    if (exited && t.get_id() != self) {
      t.join();
    } else {
      ok = false;
      t.detach();  // it holds the core alive until it leaves run()
    }
  }
  impl_->shutdown_result = ok;
  return ok;
}

}  // namespace vespra
