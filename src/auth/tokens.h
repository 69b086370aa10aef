#pragma once
#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "auth/auth_state.h"
#include "platform/http/response.h"

namespace vespra::auth {

// The refresh endpoint's answer; other keys are ignored.
struct RotatedTokens {
  std::string access_token;   // "accessToken"
  std::string refresh_token;  // "refreshToken"
};

// {"refreshToken": the token}: the body of the refresh and logout requests.
std::string refresh_token_body(const std::string& refresh_token);

// Strict: an object with both texts, no key twice; else the HTTP client's text naming the fault.
std::expected<RotatedTokens, std::string> read_rotated_tokens(std::string_view body);

// An access token that has more than 60 seconds left: the cached one (unless `force`), or a new one
// from the account service, which also rotates the stored refresh token. A renewal holds the token
// lock the whole time, so only one runs at a time; callers that come during it wait for its end
// and take its token, without a second request.
// Fails with the credential store's sentence, the signed-out sentence (no refresh token, or the
// renewal was answered 401: the entry is then deleted), network_error_message, the HTTP client's
// text for an unreadable answer, or sign_in_service_error for any other status.
asio::awaitable<std::expected<std::string, std::string>> valid_access_token(AuthState& auth, bool force);

// Replaces the cached token; the token lock is held.
void set_cached_token(AuthState& auth, std::optional<CachedToken> token);

// Marks a sign-in or sign-out from before it waits for the token lock until it ends. Meanwhile
// every caller of valid_access_token goes through the token lock, so none takes a token of a
// sign-in that is going away.
class SignInChange {
 public:
  explicit SignInChange(AuthState& auth);
  ~SignInChange();
  SignInChange(const SignInChange&) = delete;
  SignInChange& operator=(const SignInChange&) = delete;

 private:
  AuthState& auth_;
};

// A request that send_authorized can build twice, with a fresh token each time.
struct AuthorizedRequest {
  std::string method = "GET";
  std::string url;
  std::optional<std::string> json_body;                  // sent as application/json
  std::optional<std::chrono::milliseconds> total_limit;  // instead of the client's 30 s
};

// Sends the request with a bearer token from valid_access_token; when it is answered 401, renews
// the token once (forced) and sends it once more. The last response comes back whatever its
// status; a failed send gives network_error_message, a failed token its sentence.
asio::awaitable<std::expected<http::HttpResponse, std::string>> send_authorized(AuthState& auth,
                                                                                AuthorizedRequest request);

}  // namespace vespra::auth
