#pragma once
#include <asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "platform/http/request.h"
#include "platform/http/response.h"
#include "platform/http/transfer_error.h"

namespace vespra::http {

// Settings for transfers that all run on the process's one curl thread: building a client cannot
// fail, and copies are cheap. Every transfer speaks HTTP/1.1 without compression, follows no
// redirects, trusts the compiled-in root authorities and takes the proxy GIO names for its URL.
struct HttpClient {
  std::chrono::milliseconds connect_limit{10'000};
  std::optional<std::chrono::milliseconds> total_limit;  // covers the whole body; none: no limit
  std::optional<std::string> user_agent;                 // none: no User-Agent header

  // Sends the request and completes once the final status and headers arrived (any status). A
  // header value holding CR, LF, NUL or another control character but tab fails with
  // Kind::bad_header before anything is sent. Cancelling ends the transfer at once.
  asio::awaitable<Result<HttpResponse>> send(HttpRequest request) const;
};

// The TransferError that send() answers for a request it refuses to send, or none.
std::optional<TransferError> check_request(const HttpRequest& request, const HttpClient& client);

}  // namespace vespra::http
