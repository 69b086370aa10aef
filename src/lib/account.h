#pragma once
// Commands of the account.
#include "shell/command.h"

namespace vespra::account {

// auth_sign_in → the Account: signs in through the browser (at most 300 s).
asio::awaitable<shell::Reply> auth_sign_in(shell::App& app, const shell::ArgReader& args);
// auth_account {force} → the Account, or null when nobody is signed in.
asio::awaitable<shell::Reply> auth_account(shell::App& app, const shell::ArgReader& args);
// auth_sign_out → null.
asio::awaitable<shell::Reply> auth_sign_out(shell::App& app, const shell::ArgReader& args);
// auth_cancel_sign_in → null: wakes every sign-in waiting now.
shell::Reply auth_cancel_sign_in(shell::App& app, const shell::ArgReader& args);

}  // namespace vespra::account
