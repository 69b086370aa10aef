#pragma once
// Commands of the account.
#include "shell/command.h"

namespace vespra::account {

// auth_cancel_sign_in → null: wakes every sign-in waiting now.
shell::Reply auth_cancel_sign_in(shell::App& app, const shell::ArgReader& args);

}  // namespace vespra::account
