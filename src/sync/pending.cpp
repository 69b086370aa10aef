/*
 * Counts what still waits to be pushed, and can mark the library as never synced.
 */
#include "sync/pending.h"

#include <fmt/format.h>

#include "sync/library_sql.h"

namespace vespra::sync {

// Adds dirty prompts, dirty folders, unreported deletions and unsynced versions.
const std::string kPendingQuery = fmt::format(
    "SELECT (SELECT COUNT(*) FROM prompts WHERE {0}) + (SELECT COUNT(*) FROM folders WHERE {0})\n"
    "              + (SELECT COUNT(*) FROM sync_tombstones)\n"
    "              + (SELECT COUNT(*) FROM prompt_versions WHERE synced = 0)",
    "synced_rev <> rev");

asio::awaitable<std::expected<std::int64_t, std::string>> count_pending(sql::SqlitePool& pool) {
  auto count = [](sql::Connection& c) {
    auto s = c.prepare(kPendingQuery);
    // Thrown as SqlError so that on_pool turns it into an error result.
    if (!s.step()) throw sql::SqlError("the pending count gave no row", 0);
    return s.column_int(0);
  };
  co_return co_await on_pool(pool, std::move(count));
}

asio::awaitable<std::expected<void, std::string>> reset_sync_marks(sql::SqlitePool& pool) {
  // Pulled rows start at rev 1, so synced_rev 0 makes them dirty. Tombstones stay, and dropping
  // the cursor in the same transaction keeps marks and cursor in step.
  auto reset = [](sql::Connection& c) {
    c.exec("UPDATE prompts SET synced_rev = 0 WHERE synced_rev <> 0");
    c.exec("UPDATE folders SET synced_rev = 0 WHERE synced_rev <> 0");
    c.exec("UPDATE prompt_versions SET synced = 0");
    c.exec("DELETE FROM settings WHERE key = 'sync_cursor'");
    return true;
  };
  auto done = co_await in_transaction(pool, std::move(reset));
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return std::expected<void, std::string>();
}

}  // namespace vespra::sync
