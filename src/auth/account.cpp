/*
 * Finds out who is signed in and ends a sign-in, working on the AuthState shared with the token
 * code. A lookup goes from the stored refresh token, through an optional renewal, to an authorized
 * request whose body is parsed into an Account. Failures travel as error texts, and the signed-out
 * text is singled out so that auth_account can answer "nobody" instead of failing. Code that
 * clears the cached token first announces a SignInChange and then takes the token lock, in that
 * order.
 */
#include "auth/account.h"

#include <chrono>

#include <fmt/format.h>

#include "auth/service_errors.h"
#include "auth/tokens.h"
#include "platform/json_reader.h"

namespace vespra::auth {
namespace {

constexpr std::chrono::seconds kLogoutLimit{5};

// Keeps the key in the output with a null value when the text is absent, so readers find the same
// three keys for each account.
OrderedJson text_or_null(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

}  // namespace

std::expected<Account, std::string> read_account(std::string_view body) {
  return read_service_record<Account>(body, "struct Account", [](json::ObjectReader& r, Account& a) {
    r.text("id", a.id);
    r.opt_text("email", a.email);
    r.opt_text("name", a.name);
  });
}

OrderedJson to_json(const Account& account) {
  OrderedJson out = OrderedJson::object();
  out["id"] = account.id;
  out["email"] = text_or_null(account.email);
  out["name"] = text_or_null(account.name);
  return out;
}

asio::awaitable<std::expected<Account, std::string>> fetch_account(AuthState& auth) {
  AuthorizedRequest request;
  request.url = auth.urls.api + "/api/me";
  auto sent = co_await send_authorized(auth, std::move(request));
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  http::HttpResponse& response = *sent;
  const int status = response.status();
  // Tested before the general range check, so that callers get the signed-out text and not a
  // server error such as "HTTP 401".
  if (status == 401) co_return std::unexpected(signed_out_error());
  if (status < 200 || status > 299)
    co_return std::unexpected(fmt::format("Vespra server error (HTTP {})", status));
  auto body = co_await read_whole_body(response);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return read_account(*body);
}

asio::awaitable<std::expected<std::optional<Account>, std::string>> auth_account(AuthState& auth,
                                                                                 bool force) {
  auto stored = co_await keychain_read(*auth.keychain, std::string(kRefreshTokenEntry));
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // The read itself worked but found no entry, which is an answer and not an error.
  if (!*stored) {
    SignInChange change(auth);
    auto guard = co_await auth.token_lock.lock();
    set_cached_token(auth, std::nullopt);
    co_return std::nullopt;
  }
  if (force) {
    auto renewed = co_await valid_access_token(auth, true);
    if (!renewed) {
      // A lost sign-in is a valid result here, so it becomes an empty optional; other failures,
      // such as an unreachable service, stay errors and do not look like a sign-out.
      if (renewed.error() == kSignedOut) co_return std::nullopt;
      co_return std::unexpected(std::move(renewed.error()));
    }
  }
  auto account = co_await fetch_account(auth);
  if (!account) {
    if (account.error() == kSignedOut) co_return std::nullopt;
    co_return std::unexpected(std::move(account.error()));
  }
  co_return std::move(*account);
}

asio::awaitable<std::expected<void, std::string>> auth_sign_out(AuthState& auth) {
  SignInChange change(auth);
  auto guard = co_await auth.token_lock.lock();
  // A refresh token held in memory takes precedence, and the credential store is read just when
  // there is none.
  std::optional<std::string> refresh_token = auth.held_refresh_token;
  if (!refresh_token) {
    auto stored = co_await keychain_read(*auth.keychain, std::string(kRefreshTokenEntry));
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    refresh_token = std::move(*stored);
  }
  if (refresh_token) {
    http::HttpRequest request =
        http::json_request(auth.urls.core + "/api/auth/logout", refresh_token_body(*refresh_token));
    request.total_limit = kLogoutLimit;
    // Whatever the service answers, the sign-in ends here.
    auto told = co_await auth.client.send(std::move(request));
    // The answer's status and body are not used, so the response is closed unread.
    if (told) told->close();
  }
  // Memory is cleared before the store is written, so even if that write fails the cached and held
  // tokens are gone, and the caller gets the write's error.
  set_cached_token(auth, std::nullopt);
  auth.held_refresh_token.reset();
  co_return co_await keychain_write(*auth.keychain, std::string(kRefreshTokenEntry), std::string());
}

}  // namespace vespra::auth
