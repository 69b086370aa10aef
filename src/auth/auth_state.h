#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "platform/async/async_mutex.h"
#include "platform/async/notify.h"

namespace vespra {

// The account's state: the cached access token behind an async lock and the sign-in cancel
// signal. The account HTTP client joins it with the account services.
struct AuthState {
  struct CachedToken {
    std::string access_token;
    std::chrono::system_clock::time_point expires_at;
  };
  async::AsyncMutex token_lock;
  std::optional<CachedToken> token;  // guarded by token_lock
  async::Notify sign_in_cancel;
};

// Wakes every sign-in waiting at this moment; stores nothing for later ones.
void auth_cancel_sign_in(AuthState& state);

}  // namespace vespra
