#pragma once
#include <asio/awaitable.hpp>
#include <condition_variable>
#include <deque>
#include <expected>
#include <mutex>
#include <string>
#include <thread>

#include "platform/async/external.h"
#include "platform/http/transfer_error.h"

namespace vespra::http::detail {

// Proxy lookups, one at a time on a thread of their own: the desktop's resolver may block (it
// reads settings, or fetches a PAC file), and neither a runtime worker nor the curl thread may.
class ProxyThread {
 public:
  using Found = std::expected<std::string, TransferError>;

  ProxyThread();
  ~ProxyThread();  // skips what is queued, then joins
  ProxyThread(const ProxyThread&) = delete;
  ProxyThread& operator=(const ProxyThread&) = delete;

  // The CURLOPT_PROXY value for `url`; a failed lookup is a connect-phase failure. Cancellable.
  asio::awaitable<Found> lookup(std::string url);

 private:
  struct Job {
    std::string url;
    async::Completer<Found> done;
  };
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vespra::http::detail
