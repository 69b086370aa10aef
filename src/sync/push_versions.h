#pragma once
#include <asio/awaitable.hpp>
#include <expected>
#include <string>

#include "auth/auth_state.h"
#include "plugins/sql/pool.h"
#include "sync/wire_records.h"

namespace vespra::sync {

// Sends the prompt versions the service does not have yet (synced = 0), oldest first, in the
// batches of the prompt push, and marks each batch synced in one transaction; a version the
// service refused stays unsynced and goes up again next time. Versions that can never be sent
// (an id or prompt id that is not UUID text, over 1,000,000 characters) are marked at once and
// counted nowhere. Adds the versions delivered to `pushed`.
asio::awaitable<std::expected<void, std::string>> push_versions(sql::SqlitePool& pool, auth::AuthState& auth,
                                                                SyncSummary& summary);

}  // namespace vespra::sync
