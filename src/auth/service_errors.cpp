/*
 * Turns failed requests and service bodies into text for the user. read_whole_body gives either
 * the complete bytes or a sentence, and oauth_error_message looks for the service's own
 * explanation in such a body.
 */
#include "auth/service_errors.h"

#include <fmt/format.h>

#include "platform/json_reader.h"
#include "platform/utf8.h"

namespace vespra::auth {

std::string signed_out_error() {
  return std::string(kSignedOut);
}

std::string sign_in_service_error(std::uint16_t status) {
  return fmt::format("Holvik sign-in service error (HTTP {})", status);
}

std::string network_error_message(const http::TransferError& failure) {
  using Kind = http::TransferError::Kind;
  if (failure.kind() == Kind::connect || failure.kind() == Kind::timeout)
    return "Can't reach Holvik. Check your connection and try again.";
  return failure.cause();
}

std::optional<std::string> oauth_error_message(std::string_view body) {
  auto value = json::read_value(utf8::decode_lossy(body), json::RepeatedKeys::last_wins);
  if (!value || !value->is_object()) return std::nullopt;
  for (const char* key : {"error_description", "error"}) {
    // A value that isn't a string is passed over: {"error_description": null, "error":
    // "invalid_grant"} gives "invalid_grant".
    if (auto it = value->find(key); it != value->end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

asio::awaitable<std::expected<std::string, std::string>> read_whole_body(http::HttpResponse& response) {
  auto body = co_await response.read_body(kBodyCap);
  if (!body)
    co_return std::unexpected(fmt::format("error reading the response body: {}", body.error().cause()));
  // A body cut at the cap is refused whole, so callers never parse a truncated one. The division
  // turns 67108864 bytes into the 64 of the message.
  if (body->cut)
    co_return std::unexpected(
        fmt::format("error reading the response body: it is larger than {} MiB", kBodyCap / (1024 * 1024)));
  co_return std::move(body->bytes);
}

std::string undecodable_body(std::string_view description) {
  return fmt::format("error decoding response body: {}", description);
}

}  // namespace vespra::auth
