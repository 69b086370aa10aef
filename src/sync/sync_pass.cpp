/*
 * Runs a sync pass as one sequence under the state lock: push, pull, apply, push versions, count.
 * Any step that fails ends the pass with its error, while work committed by earlier steps stays.
 * Pulled pages are gathered in memory and applied together, so a failed pull request applies none
 * of them. The reset takes the same lock and therefore never runs in the middle of a pass.
 */
#include "sync/sync_pass.h"

#include <charconv>
#include <vector>

#include "sync/apply.h"
#include "sync/library_sql.h"
#include "sync/pending.h"
#include "sync/push.h"
#include "sync/push_versions.h"
#include "sync/sync_request.h"

namespace vespra::sync {
namespace {

asio::awaitable<std::expected<std::int64_t, std::string>> read_cursor(sql::SqlitePool& pool) {
  auto read = [](sql::Connection& c) {
    auto s = c.prepare("SELECT value FROM settings WHERE key = ?");
    s.bind_text(1, "sync_cursor");
    // A missing row and a NULL value both come out as no text, which parse_cursor turns into 0.
    return s.step() ? column_opt_text(s, 0) : std::nullopt;
  };
  auto stored = co_await on_pool(pool, std::move(read));
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  co_return parse_cursor(*stored);
}

}  // namespace

// "+42" gives 42 and "-7" gives -7, while "+-7", "12x", a lone sign and a number beyond 64 bits
// all give 0.
std::int64_t parse_cursor(const std::optional<std::string>& stored) {
  if (!stored || stored->empty()) return 0;
  std::string_view text = *stored;
  const bool plus = text.front() == '+';
  if (plus) text.remove_prefix(1);
  // from_chars takes a "-" but no "+"; after a "+" a second sign must not pass.
  if (text.empty() || (plus && text.front() == '-') || (text.front() == '-' && text.size() == 1)) return 0;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character it cannot use, so the end must be compared
  // too; otherwise "12x" would pass as 12.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

asio::awaitable<std::expected<SyncSummary, std::string>> sync_run(SyncState& state, auth::AuthState& auth,
                                                                  LibraryLookup library) {
  // Held until the coroutine ends, across all the requests below, so a second pass waits here.
  auto held = co_await state.lock.lock();
  auto pool = library();
  if (!pool) co_return std::unexpected(std::move(pool.error()));
  SyncSummary summary;

  auto pushed = co_await push_changes(**pool, auth, summary);
  if (!pushed) co_return std::unexpected(std::move(pushed.error()));

  auto cursor = co_await read_cursor(**pool);
  if (!cursor) co_return std::unexpected(std::move(cursor.error()));
  std::vector<PullPage> pages;
  // Each page supplies the cursor for the next request. If the cap is reached while more remains,
  // the pages so far are applied with the last cursor received.
  for (std::size_t request = 0; request < kMaxPullRequests; ++request) {
    auto page = co_await get_sync_pull(auth, *cursor);
    if (!page) co_return std::unexpected(std::move(page.error()));
    *cursor = page->cursor;
    // Read before the page is moved into the list.
    const bool more = page->has_more;
    pages.push_back(std::move(*page));
    if (!more) break;
  }

  auto applied = co_await apply_pull_pages(**pool, std::move(pages), *cursor);
  if (!applied) co_return std::unexpected(std::move(applied.error()));
  summary.pulled = applied->pulled;
  summary.conflicts = applied->conflicts;

  // Sends versions that are unsynced once the pages are applied, so they need not wait for another
  // pass. It also retries those refused in the first push.
  auto versions = co_await push_versions(**pool, auth, summary);
  if (!versions) co_return std::unexpected(std::move(versions.error()));
  auto pending = co_await count_pending(**pool);
  if (!pending) co_return std::unexpected(std::move(pending.error()));
  summary.pending = *pending;
  co_return summary;
}

asio::awaitable<std::expected<void, std::string>> sync_reset(SyncState& state, LibraryLookup library) {
  // The lock comes before the library lookup, so the pool used is the one current after the wait.
  auto held = co_await state.lock.lock();
  auto pool = library();
  if (!pool) co_return std::unexpected(std::move(pool.error()));
  co_return co_await reset_sync_marks(**pool);
}

asio::awaitable<std::expected<std::int64_t, std::string>> sync_pending(LibraryLookup library) {
  auto pool = library();
  if (!pool) co_return std::unexpected(std::move(pool.error()));
  co_return co_await count_pending(**pool);
}

}  // namespace vespra::sync
