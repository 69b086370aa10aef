#include "auth/sign_in.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "auth/callback_listener.h"
#include "auth/oauth_request.h"
#include "auth/service_errors.h"
#include "auth/token_expiry.h"
#include "auth/tokens.h"
#include "platform/async/sleep.h"
#include "platform/utf8.h"

namespace vespra::auth {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

// A listener on 127.0.0.1 with a port the system picks, or why there is none.
std::expected<tcp::acceptor, std::string> bind_listener(const asio::any_io_executor& executor) {
  tcp::acceptor listener(executor);
  asio::error_code ec;
  listener.open(tcp::v4(), ec);
  if (!ec) listener.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
  if (!ec) listener.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(fmt::format("Could not start the sign-in listener: {}", ec.message()));
  return listener;
}

// The token request's refusal: "Sign-in failed: " and the OAuth error text, else the status.
asio::awaitable<std::string> refusal(http::HttpResponse& response) {
  auto body = co_await read_whole_body(response);
  const auto detail = oauth_error_message(utf8::decode_lossy(body.value_or(std::string())));
  co_return fmt::format("Sign-in failed: {}", detail.value_or(fmt::format("HTTP {}", response.status())));
}

// Sends the code with its verifier and reads the tokens.
asio::awaitable<std::expected<OAuthTokens, std::string>> exchange(AuthState& auth, const std::string& code,
                                                                  const std::string& redirect,
                                                                  const std::string& verifier) {
  http::HttpRequest request = token_request(auth.urls.core, code, redirect, verifier);
  auto sent = co_await auth.client.send(std::move(request));
  if (!sent) co_return std::unexpected(network_error_message(sent.error()));
  http::HttpResponse& response = *sent;
  if (response.status() < 200 || response.status() > 299) {
    std::string refused = co_await refusal(response);
    co_return std::unexpected(std::move(refused));
  }
  auto body = co_await read_whole_body(response);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return read_oauth_tokens(*body);
}

// Waits for the browser's callback, a cancel or the time limit, whichever comes first.
asio::awaitable<std::expected<std::string, std::string>> wait_for_code(
    tcp::acceptor& listener, std::string state, async::Notify::Ticket& cancel,
    std::chrono::steady_clock::duration limit) {
  auto waiting =
      serve_sign_in_callback(listener, std::move(state)) || cancel.wait() || async::sleep_for(limit);
  auto first = co_await std::move(waiting);
  if (first.index() == 1) co_return std::unexpected("Sign-in cancelled.");
  if (first.index() == 2) co_return std::unexpected("Sign-in timed out. Try again.");
  co_return std::move(std::get<0>(first));
}

// Keeps the new sign-in: the refresh token in the credential store, the access token in memory.
asio::awaitable<std::expected<void, std::string>> keep(AuthState& auth, const OAuthTokens& tokens) {
  auto saved = co_await keychain_write(*auth.keychain, std::string(kRefreshTokenEntry), tokens.refresh_token);
  if (!saved) co_return saved;
  SignInChange change(auth);
  auto guard = co_await auth.token_lock.lock();
  set_cached_token(auth, CachedToken{tokens.access_token, token_expiry(tokens.access_token, auth.now())});
  auth.held_refresh_token.reset();  // an earlier sign-in's; the new one is stored
  co_return saved;
}

// What the browser brings back, with what the token request needs beside it.
struct Grant {
  std::string code;
  std::string redirect;
  std::string verifier;
};

// Listens on the loopback address, opens the authorize address in the browser and waits for the
// code. The listener is closed on every way out.
asio::awaitable<std::expected<Grant, std::string>> authorize(AuthState& auth,
                                                             const BrowserOpener& open_browser,
                                                             std::chrono::steady_clock::duration limit) {
  auto bound = bind_listener(co_await asio::this_coro::executor);
  if (!bound) co_return std::unexpected(std::move(bound.error()));
  tcp::acceptor& listener = *bound;
  asio::error_code ec;
  const tcp::endpoint local = listener.local_endpoint(ec);
  if (ec) co_return std::unexpected(ec.message());
  Grant grant;
  grant.redirect = redirect_uri(local.port());

  auto verifier = random_token();
  if (!verifier) co_return std::unexpected(std::move(verifier.error()));
  grant.verifier = std::move(*verifier);
  auto state = random_token();
  if (!state) co_return std::unexpected(std::move(state.error()));

  // Cancels count from before the browser opens, so the user's Cancel is never lost.
  async::Notify::Ticket cancel = auth.sign_in_cancel.subscribe();
  auto opened = co_await open_browser(
      authorize_url(auth.urls.core, grant.redirect, *state, code_challenge(grant.verifier)));
  if (!opened) co_return std::unexpected(fmt::format("Could not open your browser: {}", opened.error()));

  auto code = co_await wait_for_code(listener, std::move(*state), cancel, limit);
  listener.close(ec);
  if (!code) co_return std::unexpected(std::move(code.error()));
  grant.code = std::move(*code);
  co_return grant;
}

}  // namespace

asio::awaitable<std::expected<Account, std::string>> auth_sign_in(AuthState& auth, BrowserOpener open_browser,
                                                                  std::chrono::steady_clock::duration limit) {
  auto grant = co_await authorize(auth, open_browser, limit);
  if (!grant) co_return std::unexpected(std::move(grant.error()));
  auto tokens = co_await exchange(auth, grant->code, grant->redirect, grant->verifier);
  if (!tokens) co_return std::unexpected(std::move(tokens.error()));
  auto kept = co_await keep(auth, *tokens);
  if (!kept) co_return std::unexpected(std::move(kept.error()));
  co_return co_await fetch_account(auth);
}

}  // namespace vespra::auth
