#pragma once
#include <asio/awaitable.hpp>
#include <expected>
#include <string>

#include "platform/async/blocking_thread.h"
#include "platform/http/transfer_error.h"

namespace vespra::http::detail {

// Proxy lookups, one at a time on a thread of their own: the desktop's resolver may block (it
// reads settings, or fetches a PAC file), and neither a runtime worker nor the curl thread may.
class ProxyThread {
 public:
  using Found = std::expected<std::string, TransferError>;

  // The CURLOPT_PROXY value for `url`; a failed lookup is a connect-phase failure. Cancellable.
  asio::awaitable<Found> lookup(std::string url);

 private:
  async::BlockingThread thread_{"http-proxy"};
};

}  // namespace vespra::http::detail
