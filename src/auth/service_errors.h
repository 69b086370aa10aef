#pragma once
#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/response.h"
#include "platform/http/transfer_error.h"
#include "platform/json_reader.h"

// The sentences and body readers shared by every request to the maker's services (account,
// share links, sync).
namespace vespra::auth {

// The page reads this sentence by content (byte for byte, 57 bytes): it means nobody is signed in.
inline constexpr std::string_view kSignedOut = "You're signed out. Sign in again in Settings \u2192 Account.";

// Whole bodies of the services are read up to this size; a longer one counts as unreadable.
inline constexpr std::size_t kBodyCap = 64 * 1024 * 1024;

std::string signed_out_error();

// "Holvik sign-in service error (HTTP {status})".
std::string sign_in_service_error(std::uint16_t status);

// "Can't reach Holvik. Check your connection and try again." for a failed connection or an
// exhausted time limit; otherwise the HTTP layer's own description of the failure.
std::string network_error_message(const http::TransferError& failure);

// The `error_description` text of an OAuth-style error body, else its `error` text, else none
// (a body that is not JSON, or not an object, has none). Returned as received.
std::optional<std::string> oauth_error_message(std::string_view body);

// The whole body, or the HTTP client's text for one that could not be read (cut off, or larger
// than kBodyCap).
asio::awaitable<std::expected<std::string, std::string>> read_whole_body(http::HttpResponse& response);

// The HTTP client's text for a body it could not decode; `description` names the fault and never
// quotes the body, which may hold tokens.
std::string undecodable_body(std::string_view description);

// A service's answer read strictly as the record `name` (json::read_record); a body that does not
// read gives the HTTP client's text.
template <class T, class Fill>
std::expected<T, std::string> read_service_record(std::string_view body, std::string_view name, Fill fill) {
  auto read = json::read_record<T>(body, name, std::move(fill));
  if (!read) return std::unexpected(undecodable_body(read.error()));
  return read;
}

// A service's answer read strictly as a list of the record `name` (json::read_record_list).
template <class T, class Fill>
std::expected<std::vector<T>, std::string> read_service_record_list(std::string_view body, std::string_view name,
                                                                    Fill fill) {
  auto read = json::read_record_list<T>(body, name, std::move(fill));
  if (!read) return std::unexpected(undecodable_body(read.error()));
  return read;
}

}  // namespace vespra::auth
