#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/http/transfer_error.h"
#include "platform/json.h"
#include "providers/connection.h"

namespace vespra::providers {

// An error body is read up to this many bytes; the detail comes from what was read.
inline constexpr std::size_t kMaxErrorBodyBytes = std::size_t{1} << 20;

// The sentence for an answer with a non-success status, with the provider's own explanation from
// the body (raw bytes, read as UTF-8) appended after ": " when there is one.
std::string http_status_message(std::string_view provider_name, int status, std::string_view body);

// The provider's explanation in an error body: a known JSON member, else the start of the text;
// empty for an empty body or an HTML page.
std::string provider_error_detail(std::string_view body);
// The same for a body already parsed (a stream's error event); falls back to its compact JSON text.
std::string provider_error_detail(const Json& body);

// The sentence for a request that failed without an answer, or whose body could not be read.
std::string transport_error_message(const ProviderConnection& connection, const http::TransferError& error);

// "60 s", or "250 ms" under a second.
std::string duration_text(std::chrono::nanoseconds limit);

// The first-answer limit passed before the response headers arrived.
std::string first_answer_timeout_message(const ProviderConnection& connection);
// The read limit passed while waiting for the next piece of the body.
std::string read_timeout_message(const ProviderConnection& connection);

// Collects an error body's pieces up to kMaxErrorBodyBytes; add() answers false once it is full
// and the rest of the body need not be read.
class ErrorBody {
 public:
  bool add(std::string_view piece);
  std::string_view bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace vespra::providers
