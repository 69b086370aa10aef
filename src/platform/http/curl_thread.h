#pragma once
#include <asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/handles.h"
#include "platform/http/proxy_thread.h"
#include "platform/http/transfer_error.h"

namespace vespra::http::detail {

class Transfer;

// The one thread that owns the libcurl multi handle and runs every transfer of the process. Other
// threads hand it work through a locked queue and wake it with curl_multi_wakeup.
class CurlThread {
 public:
  // Started on first use; stopped and joined when the process exits.
  static std::shared_ptr<CurlThread> shared();

  CurlThread();
  ~CurlThread();
  CurlThread(const CurlThread&) = delete;
  CurlThread& operator=(const CurlThread&) = delete;

  // Any thread. Work given after stop() fails the transfer (add) or is dropped.
  void add(std::shared_ptr<Transfer> transfer);
  void remove(std::shared_ptr<Transfer> transfer);
  void resume(std::shared_ptr<Transfer> transfer);

  // The proxy for `url` in CURLOPT_PROXY's form, looked up off the curl thread.
  ProxyThread& proxies() { return proxy_thread_; }

  // Ends every transfer and joins the thread.
  void stop();

 private:
  enum class Op { add, remove, resume };
  struct Command {
    Op op;
    std::shared_ptr<Transfer> transfer;
  };

  void post(Op op, std::shared_ptr<Transfer> transfer);
  void loop();
  void run(Command& command);
  void collect_finished();
  void detach(CURL* easy);

  CurlMultiPtr multi_;
  ProxyThread proxy_thread_;

  std::mutex mu_;
  std::vector<Command> queue_;
  bool stopping_ = false;
  std::string refusal_ = "the HTTP client is shutting down";  // why work given now fails

  // Curl thread only: the transfers in the multi handle, kept alive while they are there.
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> running_;

  std::mutex join_mu_;
  std::thread thread_;
};

}  // namespace vespra::http::detail
