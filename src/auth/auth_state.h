#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/service_urls.h"
#include "platform/async/async_mutex.h"
#include "platform/async/notify.h"
#include "platform/http/client.h"
#include "platform/keychain.h"

namespace vespra::auth {

// The credential entry that holds the refresh token; the access token lives only in memory.
inline constexpr std::string_view kRefreshTokenEntry = "holvik_refresh_token";

// The current access token and its expiry, in whole seconds since the Unix epoch.
struct CachedToken {
  std::string token;
  std::uint64_t expires_at = 0;
};

// Whole seconds since the Unix epoch; 0 for a clock set before it.
std::uint64_t system_seconds();

// The account's state, one for the whole run: the one HTTP client of the account and API
// services, the cached access token behind an async lock, and the sign-in cancel signal.
struct AuthState {
  http::HttpClient client;
  ServiceUrls urls;
  std::shared_ptr<Keychain> keychain;
  std::function<std::uint64_t()> now = system_seconds;

  // Waiters are served in arrival order; held across a renewal, so one renewal runs at a time.
  // Every change of the cached token happens with it held.
  async::AsyncMutex token_lock;
  // A rotated refresh token the credential store refused. The service has already retired the
  // stored one, so this one is sent instead until it is stored or signed out. Guarded by
  // token_lock.
  std::optional<std::string> held_refresh_token;

  // The cached token, and what lets callers share a renewal: a caller that finds a valid token,
  // or a renewal under way, takes it or waits for that renewal's end with all the others at
  // once, instead of queueing on the token lock one after another. Guarded by `cache_mu`.
  std::mutex cache_mu;
  std::optional<CachedToken> token;
  bool renewal_claimed = false;  // a caller renews for everyone waiting on `renewal_ended`
  int sign_in_changes = 0;       // sign-ins and sign-outs that hold or wait for the token lock
  async::Notify renewal_ended;

  // Wakes the sign-ins waiting at that moment; remembers nothing.
  async::Notify sign_in_cancel;
};

// The account HTTP client: user agent "Vespra/0.7.0", 10 s to connect, 30 s per request unless
// the request sets its own limit. Like every client of ours it speaks HTTP/1.1 without
// compression, follows no redirect (no bearer or refresh token reaches another host), trusts the
// compiled-in authorities and takes the proxy for each URL.
http::HttpClient account_http_client();

// The state with that client, the service addresses and the given credential store.
std::shared_ptr<AuthState> new_auth_state(std::shared_ptr<Keychain> keychain);

// Wakes every sign-in waiting at this moment; stores nothing for later ones.
void auth_cancel_sign_in(AuthState& state);

}  // namespace vespra::auth
