#pragma once
#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/http/transfer_error.h"

namespace vespra::http::detail {

struct FailureContext {
  bool request_started = false;  // a connection was ready and the request began to go out
  std::chrono::milliseconds connect_limit{10'000};
  std::optional<std::chrono::milliseconds> total_limit;
};

// Classes a failed transfer by when it failed: before the connection was set up (connect), on its
// overall limit (timeout), or otherwise. The cause is curl's error buffer, else its code's text.
TransferError classify_failure(CURLcode code, std::string_view error_buffer, const FailureContext& context);

}  // namespace vespra::http::detail
