#include "platform/http/proxy_thread.h"

#include <pthread.h>

#include <optional>
#include <utility>

#include "platform/http/proxy.h"

namespace vespra::http::detail {

ProxyThread::ProxyThread() {
  thread_ = std::thread([this] { loop(); });
  pthread_setname_np(thread_.native_handle(), "http-proxy");
}

ProxyThread::~ProxyThread() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

asio::awaitable<ProxyThread::Found> ProxyThread::lookup(std::string url) {
  // A named closure: g++ 12 destroys a closure written inside a co_await expression twice.
  auto start = [this, &url](async::Completer<Found> done) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) {
        done.complete(
            std::unexpected(TransferError(TransferError::Kind::other, "the HTTP client is shutting down")));
        return;
      }
      jobs_.push_back(Job{std::move(url), done});
    }
    cv_.notify_one();
  };
  co_return co_await async::await_external<Found>(std::move(start));
}

void ProxyThread::loop() {
  for (;;) {
    std::optional<Job> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job.emplace(std::move(jobs_.front()));
      jobs_.pop_front();
    }
    if (job->done.done()) continue;  // its await was cancelled
    auto found = lookup_proxy(job->url);
    if (found) {
      job->done.complete(std::move(*found));
    } else {
      job->done.complete(std::unexpected(
          TransferError(TransferError::Kind::connect, "proxy lookup failed: " + found.error())));
    }
  }
}

}  // namespace vespra::http::detail
