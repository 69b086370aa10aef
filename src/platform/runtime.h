#pragma once
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace vespra {

// The async runtime: one io_context run by a pool of worker threads. Every task runs on a strand
// of its own and is tracked, so shutdown can cancel whatever is still running.
class Runtime {
 public:
  using Strand = asio::strand<asio::io_context::executor_type>;
  using Task = std::function<asio::awaitable<void>()>;

  // threads == 0 means default_thread_count().
  explicit Runtime(unsigned threads = 0);
  ~Runtime();  // shutdown(2 s) if still running
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // VESPRA_WORKERS when set to a positive number, else one per logical processor.
  static unsigned default_thread_count();

  asio::io_context& context();
  Strand make_strand();
  unsigned thread_count() const;

  // Runs the coroutine that `task` returns on a new strand. Exceptions that escape it are swallowed
  // (a task answers its caller itself). Tasks spawned after shutdown began never start.
  void spawn(Task task);
  // The same on a strand the caller already has (for child tasks that share it).
  void spawn_on(Strand strand, Task task);

  // Cancels every running task (terminal cancellation), waits for them to unwind, stops the
  // workers and joins them, all within `deadline`. Returns false when something did not finish.
  bool shutdown(std::chrono::milliseconds deadline);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vespra
