#pragma once
#include <asio/awaitable.hpp>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/headers.h"
#include "platform/http/transfer_error.h"

namespace vespra::http {

namespace detail {
class Transfer;
}

// Failures come back as values rather than exceptions, so that a race built with `||` ends on
// them: asio's `||` waits for the first success and would let a failed read sit out the timer.
template <class T>
using Result = std::expected<T, TransferError>;

// Body bytes, or none at the end of the body.
using Piece = std::optional<std::string>;

struct BodyRead {
  std::string bytes;
  bool cut = false;  // the body went on past the cap; the rest was not read
};

// A response whose status and headers have arrived; the body is read from it piece by piece.
// Every await honours cancellation (it then throws asio::error::operation_aborted), and a
// cancelled read ends the transfer: the connection is closed at once. Destroying the response
// drops whatever was not read.
class HttpResponse {
 public:
  HttpResponse(std::shared_ptr<detail::Transfer> transfer, int status, Headers headers);
  HttpResponse(HttpResponse&&) noexcept = default;
  HttpResponse& operator=(HttpResponse&& other) noexcept;
  ~HttpResponse();

  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  std::optional<std::string_view> header(std::string_view name) const { return find_header(headers_, name); }

  // The body bytes received since the last call; none at the end of the body.
  asio::awaitable<Result<Piece>> next_piece();
  // The body up to `cap` bytes; past the cap the transfer is ended and `cut` set.
  asio::awaitable<Result<BodyRead>> read_body(std::size_t cap);
  // Ends the transfer now; later reads fail.
  void close();

 private:
  std::shared_ptr<detail::Transfer> transfer_;
  int status_ = 0;
  Headers headers_;
};

}  // namespace vespra::http
