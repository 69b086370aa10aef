#include "auth/tokens.h"

#include <mutex>
#include <utility>

#include "auth/service_errors.h"
#include "auth/token_expiry.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vespra::auth {
namespace {

bool is_success(int status) {
  return status >= 200 && status <= 299;
}

// The refresh token in force: one held after the store refused it, else the stored one (none
// when nobody is signed in). Token lock held.
asio::awaitable<Keychain::ReadResult> current_refresh_token(AuthState& auth) {
  if (auth.held_refresh_token) co_return *auth.held_refresh_token;
  co_return co_await keychain_read(*auth.keychain, std::string(kRefreshTokenEntry));
}

// Renews the access token with the refresh token in force. Token lock held.
asio::awaitable<std::expected<std::string, std::string>> renew(AuthState& auth) {
  auto stored = co_await current_refresh_token(auth);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  if (!*stored) {
    set_cached_token(auth, std::nullopt);
    co_return std::unexpected(signed_out_error());
  }

  http::HttpRequest request =
      http::json_request(auth.urls.core + "/api/auth/refresh", refresh_token_body(**stored));
  auto sent = co_await auth.client.send(std::move(request));
  if (!sent) co_return std::unexpected(network_error_message(sent.error()));
  http::HttpResponse& response = *sent;

  if (response.status() == 401) {
    set_cached_token(auth, std::nullopt);
    auth.held_refresh_token.reset();
    auto deleted = co_await keychain_write(*auth.keychain, std::string(kRefreshTokenEntry), std::string());
    if (!deleted) co_return std::unexpected(std::move(deleted.error()));
    co_return std::unexpected(signed_out_error());
  }
  if (!is_success(response.status()))
    co_return std::unexpected(sign_in_service_error(static_cast<std::uint16_t>(response.status())));

  auto body = co_await read_whole_body(response);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto rotated = read_rotated_tokens(*body);
  if (!rotated) co_return std::unexpected(std::move(rotated.error()));

  // The new access token is kept whether or not the store takes the new refresh token (see below),
  // so the callers waiting for this renewal get it now; the token lock stays held until the store
  // answered, so no other renewal sends the retired token meanwhile.
  set_cached_token(auth, CachedToken{rotated->access_token, token_expiry(rotated->access_token, auth.now())});
  auth.renewal_ended.notify_waiters();
  auto saved =
      co_await keychain_write(*auth.keychain, std::string(kRefreshTokenEntry), rotated->refresh_token);
  if (!saved) {
    // The service has retired the stored token already: keep the session on the new one.
    auth.held_refresh_token = std::move(rotated->refresh_token);
    co_return std::unexpected(std::move(saved.error()));
  }
  auth.held_refresh_token.reset();
  co_return std::move(rotated->access_token);
}

// The cached token when it has more than 60 s left (strictly: 60 s left already renews); cache_mu
// held.
std::optional<std::string> still_valid(AuthState& auth) {
  if (auth.token && auth.token->expires_at > auth.now() + 60) return auth.token->token;
  return std::nullopt;
}

// The renewal one caller makes for everyone waiting on `renewal_ended`; however that caller
// leaves, the others are woken to look again.
class RenewalClaim {
 public:
  explicit RenewalClaim(AuthState& auth) : auth_(auth) {}
  RenewalClaim(const RenewalClaim&) = delete;
  RenewalClaim& operator=(const RenewalClaim&) = delete;
  ~RenewalClaim() {
    {
      std::lock_guard lock(auth_.cache_mu);
      auth_.renewal_claimed = false;
    }
    auth_.renewal_ended.notify_waiters();
  }

 private:
  AuthState& auth_;
};

http::HttpRequest build(const AuthorizedRequest& description, const std::string& token) {
  http::HttpRequest request;
  request.method = description.method;
  request.url = description.url;
  if (description.json_body) {
    request.headers.emplace_back("content-type", "application/json");
    request.body = *description.json_body;
  }
  request.headers.emplace_back("authorization", "Bearer " + token);
  request.total_limit = description.total_limit;
  return request;
}

asio::awaitable<std::expected<http::HttpResponse, std::string>> send_with_token(
    AuthState& auth, const AuthorizedRequest& description, bool force) {
  auto token = co_await valid_access_token(auth, force);
  if (!token) co_return std::unexpected(std::move(token.error()));
  http::HttpRequest request = build(description, *token);
  auto sent = co_await auth.client.send(std::move(request));
  if (!sent) co_return std::unexpected(network_error_message(sent.error()));
  co_return std::move(*sent);
}

}  // namespace

std::string refresh_token_body(const std::string& refresh_token) {
  return dump_json(Json{{"refreshToken", refresh_token}});
}

std::expected<RotatedTokens, std::string> read_rotated_tokens(std::string_view body) {
  return read_service_record<RotatedTokens>(body, "struct RotatedTokens",
                                            [](json::ObjectReader& r, RotatedTokens& t) {
                                              r.text("accessToken", t.access_token);
                                              r.text("refreshToken", t.refresh_token);
                                            });
}

void set_cached_token(AuthState& auth, std::optional<CachedToken> token) {
  std::lock_guard lock(auth.cache_mu);
  auth.token = std::move(token);
}

SignInChange::SignInChange(AuthState& auth) : auth_(auth) {
  std::lock_guard lock(auth_.cache_mu);
  ++auth_.sign_in_changes;
}

SignInChange::~SignInChange() {
  {
    std::lock_guard lock(auth_.cache_mu);
    --auth_.sign_in_changes;
  }
  auth_.renewal_ended.notify_waiters();
}

asio::awaitable<std::expected<std::string, std::string>> valid_access_token(AuthState& auth, bool force) {
  // Without `force`: a valid cached token, or the end of the renewal another caller makes, needs no
  // turn on the token lock; the first caller to find neither renews for all of them.
  std::optional<RenewalClaim> claim;
  while (!force) {
    std::optional<async::Notify::Ticket> renewal;
    {
      std::lock_guard lock(auth.cache_mu);
      if (auth.sign_in_changes > 0) break;  // the token lock decides
      if (auto valid = still_valid(auth)) co_return std::move(*valid);
      if (!auth.renewal_claimed) {
        auth.renewal_claimed = true;
        claim.emplace(auth);
        break;
      }
      renewal.emplace(auth.renewal_ended.subscribe());
    }
    co_await renewal->wait();
  }
  auto guard = co_await auth.token_lock.lock();
  if (!force) {
    std::unique_lock lock(auth.cache_mu);
    if (auto valid = still_valid(auth)) co_return std::move(*valid);
  }
  co_return co_await renew(auth);
}

asio::awaitable<std::expected<http::HttpResponse, std::string>> send_authorized(AuthState& auth,
                                                                                AuthorizedRequest request) {
  auto first = co_await send_with_token(auth, request, false);
  if (!first || first->status() != 401) co_return std::move(first);
  first->close();
  co_return co_await send_with_token(auth, request, true);
}

}  // namespace vespra::auth
