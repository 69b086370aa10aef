#include "auth/auth_state.h"

namespace vespra {

void auth_cancel_sign_in(AuthState& state) { state.sign_in_cancel.notify_waiters(); }

}  // namespace vespra
