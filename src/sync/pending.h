#pragma once
#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <string>

#include "plugins/sql/pool.h"

namespace vespra::sync {

// Dirty prompts, dirty folders, every tombstone and every unsynced version.
extern const std::string kPendingQuery;

// The pending count of the committed state, on the pool by itself.
asio::awaitable<std::expected<std::int64_t, std::string>> count_pending(sql::SqlitePool& pool);

// In one transaction: every prompt, folder and version not synced, the pull cursor gone. The
// tombstones stay: a deletion not yet pushed goes up with the next pass instead of being undone by
// the next pull.
asio::awaitable<std::expected<void, std::string>> reset_sync_marks(sql::SqlitePool& pool);

}  // namespace vespra::sync
