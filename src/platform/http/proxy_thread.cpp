/*
 * Moves the blocking lookup onto thread_ and turns its text error into a connect-kind
 * TransferError. The closure owns the URL, so it needs nothing from the coroutine's frame.
 */
#include "platform/http/proxy_thread.h"

#include <utility>

#include "platform/http/proxy.h"

namespace vespra::http::detail {

asio::awaitable<ProxyThread::Found> ProxyThread::lookup(std::string url) {
  auto find = [url = std::move(url)]() -> Found {
    auto found = lookup_proxy(url);
    if (found) return std::move(*found);
    return std::unexpected(
        TransferError(TransferError::Kind::connect, "proxy lookup failed: " + found.error()));
  };
  co_return co_await thread_.run(std::move(find));
}

}  // namespace vespra::http::detail
