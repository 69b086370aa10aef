#pragma once
#include <asio/awaitable.hpp>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/async/external.h"

namespace vespra::async {

// A dedicated thread that runs blocking calls one at a time, in order, so no runtime worker ever
// blocks. A cancelled call that has not started yet is skipped; one that has started runs to its
// end and its result is dropped.
class BlockingThread {
 public:
  explicit BlockingThread(std::string name);
  ~BlockingThread();  // runs what is queued, then joins
  BlockingThread(const BlockingThread&) = delete;
  BlockingThread& operator=(const BlockingThread&) = delete;

  // Runs fn() on the thread and awaits its result or exception. Pass a named callable when it
  // captures anything with a destructor (g++ 12, see external.h).
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> run(F fn) {
    using R = std::invoke_result_t<F&>;
    // Named, not written inside the co_await: see the g++ 12 note in external.h.
    auto start = [this, fn = std::move(fn)](Completer<R> c) mutable {
      enqueue([c, fn = std::move(fn)]() mutable {
        if (c.done()) return;  // cancelled before it started
        try {
          if constexpr (std::is_void_v<R>) {
            fn();
            c.complete();
          } else {
            c.complete(fn());
          }
        } catch (...) {
          c.fail(std::current_exception());
        }
      });
    };
    co_return co_await await_external<R>(std::move(start));
  }

  const std::string& name() const { return name_; }

 private:
  using Job = std::move_only_function<void()>;
  void enqueue(Job job);  // throws once the thread is stopping
  void loop();

  std::string name_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vespra::async
