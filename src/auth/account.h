#pragma once
#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_state.h"
#include "platform/json.h"

namespace vespra::auth {

// The signed-in account as the API service answers it.
struct Account {
  std::string id;
  std::optional<std::string> email;
  std::optional<std::string> name;
  bool operator==(const Account&) const = default;
};

// Strict: an object with a text `id` and optional texts (or null) `email` and `name`, no key
// twice; else the HTTP client's text naming the fault.
std::expected<Account, std::string> read_account(std::string_view body);

// {"id", "email", "name"} in that order; a missing email or name is null.
OrderedJson to_json(const Account& account);

// GET /api/me on the API service with send_authorized: the account, the signed-out sentence
// (answered 401 also after the renewal), "Vespra server error (HTTP {})", or the sentence of a
// failed token or send.
asio::awaitable<std::expected<Account, std::string>> fetch_account(AuthState& auth);

// Who is signed in: none when no refresh token is stored (the cached token is cleared) or when the
// sign-in turns out to be lost. With `force` the access token is renewed first.
asio::awaitable<std::expected<std::optional<Account>, std::string>> auth_account(AuthState& auth, bool force);

// Tells the account service (best effort, at most 5 s) and then forgets the sign-in: the cached
// token, a held refresh token and the stored entry. Holds the token lock throughout, so token
// requests that wait meanwhile find nobody signed in.
asio::awaitable<std::expected<void, std::string>> auth_sign_out(AuthState& auth);

}  // namespace vespra::auth
