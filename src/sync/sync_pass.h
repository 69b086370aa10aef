#pragma once
#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_state.h"
#include "plugins/sql/pool.h"
#include "sync/sync_state.h"
#include "sync/wire_records.h"

namespace vespra::sync {

inline constexpr std::size_t kMaxPullRequests = 10'000;

// The library's pool, or "The library isn't open yet.".
using LibraryLookup = std::function<std::expected<std::shared_ptr<sql::SqlitePool>, std::string>()>;

// The stored pull cursor text as a signed 64-bit decimal ("+" or "-" and digits, nothing else);
// anything else, or none, is 0.
std::int64_t parse_cursor(const std::optional<std::string>& stored);

// One whole pass under `state`: push, pull from the stored cursor (one page at a time, at most
// kMaxPullRequests), apply every page in one transaction, push versions again, count what is
// pending. Lock order: `state`, then the token lock. Sends no events.
asio::awaitable<std::expected<SyncSummary, std::string>> sync_run(SyncState& state, auth::AuthState& auth,
                                                                  LibraryLookup library);

// Waits for a running pass, then marks the whole library as never synced (the tombstones stay).
asio::awaitable<std::expected<void, std::string>> sync_reset(SyncState& state, LibraryLookup library);

// The pending count; takes no lock.
asio::awaitable<std::expected<std::int64_t, std::string>> sync_pending(LibraryLookup library);

}  // namespace vespra::sync
