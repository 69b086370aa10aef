#pragma once
#include <asio/awaitable.hpp>

#include "lib/command_task.h"

// The account's commands: each reads its arguments, calls the account code in src/auth and turns
// its failure into the sentence the page gets.
namespace vespra {

// No arguments; the browser, then the Account.
asio::awaitable<CommandResult> auth_sign_in_command(shell::App& app, const shell::ArgReader& args);
// `force` (boolean); the Account, or null when nobody is signed in.
asio::awaitable<CommandResult> auth_account_command(shell::App& app, const shell::ArgReader& args);
// No arguments; null.
asio::awaitable<CommandResult> auth_sign_out_command(shell::App& app, const shell::ArgReader& args);

}  // namespace vespra
