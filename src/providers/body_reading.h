#pragma once
#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/async/watch.h"
#include "platform/http/response.h"
#include "platform/http/transfer_error.h"
#include "providers/connection.h"

namespace vespra::providers {

// How reading a successful answer's body ended.
struct BodyEnd {
  enum class Kind {
    ended,      // the body ended
    enough,     // the consumer wanted no more
    cancelled,  // the model's stop
    timeout,    // no piece within the read limit
    failed,     // a read failed
  };
  Kind kind = Kind::ended;
  std::optional<http::TransferError> error;  // for failed
};

// Reads the body piece by piece into `on_piece` (which answers true once it wants no more). Each
// wait for a piece races the stop flag and the read limit, counted afresh from the wait's start;
// the first to come ends it, and a stop or a passed limit ends the transfer at once. A piece
// reaches `on_piece` straight from the transfer: the racers watch from the side, so a fast stream
// pays nothing per piece for them. Runs on the calling coroutine's executor and ends with it.
asio::awaitable<BodyEnd> read_body(http::HttpResponse& response, async::WatchReceiver<bool> cancel,
                                   std::chrono::milliseconds read_limit,
                                   std::function<bool(std::string_view piece)> on_piece);

// The sentence for an answer whose status is not a success, with its body when that arrives within
// one read limit (a failed or slow read counts as none). A stop does not cut this read short.
asio::awaitable<std::string> status_failure(http::HttpResponse& response, const ProviderConnection& connection);

}  // namespace vespra::providers
