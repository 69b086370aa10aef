#pragma once
#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_state.h"
#include "plugins/sql/pool.h"
#include "sync/wire_records.h"

// The first step of a pass: local changes go up in bounded requests and are marked as pushed.
// Each step commits on its own; the first failure ends the push and keeps what was committed.
namespace vespra::sync {

// "folders" or "prompts".
enum class SyncTable { folders, prompts };
std::string_view table_name(SyncTable table);

// A row put into a request, with the rev read together with it.
struct PushedPair {
  std::string id;
  std::int64_t rev = 0;
};

// Folders and tombstones, then prompts, then the unsynced versions (push_versions). Adds to
// `pushed` and sets `too_large`.
asio::awaitable<std::expected<void, std::string>> push_changes(sql::SqlitePool& pool, auth::AuthState& auth,
                                                               SyncSummary& summary);

// Marks rows that can never be pushed (their id is not UUID text) as synced, one statement each.
asio::awaitable<std::expected<void, std::string>> mark_unsyncable(sql::SqlitePool& pool, SyncTable table,
                                                                  std::vector<std::string> ids);

// In one transaction, sets synced_rev to the pushed rev of every pair the service did not reject,
// unless the row has moved on since. The number of statements run.
asio::awaitable<std::expected<std::uint64_t, std::string>> mark_pushed(sql::SqlitePool& pool, SyncTable table,
                                                                       std::vector<PushedPair> pairs,
                                                                       std::vector<std::string> rejected);

}  // namespace vespra::sync
