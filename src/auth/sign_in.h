#pragma once
#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "auth/account.h"
#include "auth/auth_state.h"

namespace vespra::auth {

// Opens an address in the user's browser without waiting for it; the error is the opener's text.
using BrowserOpener = std::function<asio::awaitable<std::expected<void, std::string>>(std::string url)>;

// Signs in through the browser: a loopback listener for the redirect, the authorization code with
// PKCE, the token exchange, then the refresh token stored, the access token cached and the account
// fetched. Waits at most `limit` for the browser's callback; a cancel of `auth` ends the wait.
asio::awaitable<std::expected<Account, std::string>> auth_sign_in(AuthState& auth, BrowserOpener open_browser,
                                                                  std::chrono::steady_clock::duration limit);

}  // namespace vespra::auth
