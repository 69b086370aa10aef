#include "lib/account.h"

#include "auth/auth_state.h"
#include "shell/app.h"

namespace vespra::account {

shell::Reply auth_cancel_sign_in(shell::App& app, const shell::ArgReader&) {
  vespra::auth_cancel_sign_in(app.state<AuthState>());
  return Json(nullptr);
}

}  // namespace vespra::account
