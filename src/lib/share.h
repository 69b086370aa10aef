#pragma once
// Commands of share links.
#include "shell/command.h"

namespace vespra::share {

// share_create {request: ShareCreate} → the new link's ShareInfo.
asio::awaitable<shell::Reply> share_create(shell::App& app, const shell::ArgReader& args);
// share_list → the user's links, a list of ShareInfo in the service's order.
asio::awaitable<shell::Reply> share_list(shell::App& app, const shell::ArgReader& args);
// share_revoke {slug} → null: turns the link off.
asio::awaitable<shell::Reply> share_revoke(shell::App& app, const shell::ArgReader& args);
// share_fetch {slug} → the PublicShare, fetched without the account.
asio::awaitable<shell::Reply> share_fetch(shell::App& app, const shell::ArgReader& args);
// share_take_pending → {slug, fork} of the share link that came from outside, or null.
shell::Reply share_take_pending(shell::App& app, const shell::ArgReader& args);

}  // namespace vespra::share
