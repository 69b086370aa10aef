/*
 * Builds the two requests of the sign-in and reads the answer to the second. The caller makes a
 * verifier and a state with random_token, sends the state and the verifier's challenge in
 * authorize_url, then sends the returned code and the verifier itself in token_request. Nothing is
 * stored here, so the caller keeps the verifier and redirect between the two steps.
 */
#include "auth/oauth_request.h"

#include <array>

#include <fmt/format.h>

#include "auth/service_errors.h"
#include "platform/base64url.h"
#include "platform/json_reader.h"
#include "platform/random.h"
#include "platform/sha.h"

namespace vespra::auth {

// Each call draws fresh bytes, so the verifier and the state need a call each. 43 characters is
// also the shortest verifier PKCE allows.
std::expected<std::string, std::string> random_token() {
  std::array<std::uint8_t, 32> bytes{};
  if (!secure_random(bytes))
    return std::unexpected("Could not start the sign-in: the system's random source failed.");
  return base64url::encode(bytes);
}

// Hashes the verifier's text, not the 32 bytes behind it, because the service repeats the hash
// over the code_verifier it receives.
std::string code_challenge(std::string_view verifier) {
  return base64url::encode(sha256(verifier));
}

std::string redirect_uri(std::uint16_t port) {
  return fmt::format("http://127.0.0.1:{}/callback", port);
}

std::string authorize_url(std::string_view core_url, const std::string& redirect, const std::string& state,
                          const std::string& challenge) {
  const std::string query = http::form_encode({
      {"response_type", "code"},
      {"client_id", std::string(kClientId)},
      {"redirect_uri", redirect},
      {"scope", std::string(kScope)},
      {"state", state},
      {"code_challenge", challenge},
      {"code_challenge_method", "S256"},
  });
  return fmt::format("{}/oauth/authorize?{}", core_url, query);
}

// The redirect must be the same string that authorize_url sent, port included, or the service
// refuses the code.
http::HttpRequest token_request(std::string_view core_url, const std::string& code,
                                const std::string& redirect, const std::string& verifier) {
  return http::form_request(fmt::format("{}/oauth/token", core_url),
                            {
                                {"grant_type", "authorization_code"},
                                {"client_id", std::string(kClientId)},
                                {"code", code},
                                {"redirect_uri", redirect},
                                {"code_verifier", verifier},
                            });
}

std::expected<OAuthTokens, std::string> read_oauth_tokens(std::string_view body) {
  return read_service_record<OAuthTokens>(body, "struct OAuthTokens",
                                          [](json::ObjectReader& r, OAuthTokens& t) {
                                            r.text("access_token", t.access_token);
                                            r.text("refresh_token", t.refresh_token);
                                          });
}

}  // namespace vespra::auth
