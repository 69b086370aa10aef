/*
 * Supplies the account state with its clock, its HTTP client and its cancel signal. new_auth_state
 * fills a fresh AuthState, whose token cache starts empty.
 */
#include "auth/auth_state.h"

#include <chrono>

#include "build_config.h"

namespace vespra::auth {

std::uint64_t system_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A negative count cast straight to unsigned would wrap, -1 becoming 18446744073709551615, and a
  // token's expiry would then seem long past.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

http::HttpClient account_http_client() {
  http::HttpClient client;
  client.connect_limit = std::chrono::seconds(10);
  client.total_limit = std::chrono::seconds(30);
  client.user_agent = "Vespra/" VESPRA_VERSION;
  return client;
}

std::shared_ptr<AuthState> new_auth_state(std::shared_ptr<Keychain> keychain) {
  auto state = std::make_shared<AuthState>();
  state->client = account_http_client();
  state->urls = service_urls();
  state->keychain = std::move(keychain);
  return state;
}

void auth_cancel_sign_in(AuthState& state) {
  state.sign_in_cancel.notify_waiters();
}

}  // namespace vespra::auth
