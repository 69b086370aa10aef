/*
 * Runs queued jobs on one thread, first in, first out. Destruction sets stopping_, which makes
 * enqueue() refuse new jobs while loop() still empties the queue.
 */
#include "platform/async/blocking_thread.h"

#include <pthread.h>

namespace vespra::async {

BlockingThread::BlockingThread(std::string name) : name_(std::move(name)) {
  // thread_ is declared last, so everything loop() uses is constructed before it starts.
  thread_ = std::thread([this] { loop(); });
  // Linux keeps 15 characters of a thread name.
  pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

BlockingThread::~BlockingThread() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void BlockingThread::enqueue(Job job) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) throw std::runtime_error(name_ + " is shutting down.");
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void BlockingThread::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and everything queued has run
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without mu_, so enqueue() is not held up meanwhile.
    job();
  }
}

}  // namespace vespra::async
