#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/http/request.h"

// The pieces of the OAuth 2 authorization-code flow with PKCE that the sign-in sends. Vespra is a
// public client: it has a client id and no secret.
namespace vespra::auth {

inline constexpr std::string_view kClientId = "yxffqg-gxprlc";
inline constexpr std::string_view kScope = "openid profile email";

// 32 bytes of the secure random source as base64url without padding (43 characters), for the
// code verifier and the state; or the sentence when the source fails.
std::expected<std::string, std::string> random_token();

// base64url (no padding) of the SHA-256 of the verifier: the S256 code challenge.
std::string code_challenge(std::string_view verifier);

// "http://127.0.0.1:{port}/callback".
std::string redirect_uri(std::uint16_t port);

// "{core}/oauth/authorize?" and the seven pairs in their order, form-encoded.
std::string authorize_url(std::string_view core_url, const std::string& redirect, const std::string& state,
                          const std::string& challenge);

// POST "{core}/oauth/token" with the five form fields in their order.
http::HttpRequest token_request(std::string_view core_url, const std::string& code,
                                const std::string& redirect, const std::string& verifier);

// The token endpoint's answer; other keys are ignored.
struct OAuthTokens {
  std::string access_token;
  std::string refresh_token;
};

// Strict: an object with both texts, no key twice; else the HTTP client's text naming the fault.
std::expected<OAuthTokens, std::string> read_oauth_tokens(std::string_view body);

}  // namespace vespra::auth
