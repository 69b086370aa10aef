#pragma once
// Commands of cloud sync.
#include "shell/command.h"

namespace vespra::sync {

// sync_run → the SyncSummary of one pass.
asio::awaitable<shell::Reply> sync_run(shell::App& app, const shell::ArgReader& args);
// sync_pending → the number of local changes not yet synced.
asio::awaitable<shell::Reply> sync_pending(shell::App& app, const shell::ArgReader& args);
// sync_reset → null, once a running pass has ended.
asio::awaitable<shell::Reply> sync_reset(shell::App& app, const shell::ArgReader& args);

}  // namespace vespra::sync
