#include "platform/http/client.h"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "platform/async/external.h"
#include "platform/http/curl_api.h"
#include "platform/http/curl_thread.h"
#include "platform/http/transfer.h"

namespace vespra::http {

std::optional<TransferError> check_request(const HttpRequest& request, const HttpClient& client) {
  using Kind = TransferError::Kind;
  if (!is_header_name(request.method))
    return TransferError(Kind::other, "the request method is not a valid token");
  for (const auto& [name, value] : request.headers) {
    if (!is_header_name(name))
      return TransferError(Kind::bad_header, "a header name holds characters that cannot be sent");
    // The value never reaches the message: it may be a key.
    if (!is_header_value(value)) {
      return TransferError(
          Kind::bad_header,
          fmt::format("the value of the \"{}\" header holds characters that cannot be sent", name), name);
    }
  }
  if (client.user_agent && !is_header_value(*client.user_agent)) {
    return TransferError(Kind::bad_header, "the user agent holds characters that cannot be sent",
                         "User-Agent");
  }
  return std::nullopt;
}

namespace {

// Takes the client by value: the coroutine starts later, when a temporary client may be gone.
asio::awaitable<Result<HttpResponse>> send_with(HttpClient client, HttpRequest request) {
  if (auto refused = check_request(request, client)) co_return std::unexpected(std::move(*refused));
  // The first request loads libcurl, here on a runtime worker rather than at start-up.
  if (const auto& library = load_curl(); !library)
    co_return std::unexpected(TransferError(TransferError::Kind::other, library.error()));
  auto thread = detail::CurlThread::shared();
  detail::TransferSettings settings;
  settings.connect_limit = client.connect_limit;
  settings.total_limit = request.total_limit ? request.total_limit : client.total_limit;
  settings.user_agent = client.user_agent;
  auto proxy = co_await thread->proxies().lookup(request.url);
  if (!proxy) co_return std::unexpected(std::move(proxy.error()));
  settings.proxy = std::move(*proxy);
  auto created = detail::Transfer::create(thread, std::move(request), settings);
  if (!created) co_return std::unexpected(std::move(created.error()));
  std::shared_ptr<detail::Transfer> transfer = std::move(*created);
  // A named closure: g++ 12 destroys a closure written inside a co_await expression twice.
  auto start = [&transfer](async::Completer<detail::HeadResult> c) { transfer->start(std::move(c)); };
  auto head = co_await async::await_external<detail::HeadResult>(std::move(start));
  if (!head) co_return std::unexpected(std::move(head.error()));
  co_return HttpResponse(std::move(transfer), head->status, std::move(head->headers));
}

}  // namespace

asio::awaitable<Result<HttpResponse>> HttpClient::send(HttpRequest request) const {
  return send_with(*this, std::move(request));
}

}  // namespace vespra::http
