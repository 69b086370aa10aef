/*
 * Delivers prompt versions by reading all unsynced ones in one pool call, grouping them by content
 * size and handling each group as post, then mark. A version has a flag instead of a rev, so its
 * id alone is enough to mark it. An error ends the loop; batches already marked stay marked, and
 * the rest are read again by the next call.
 */
#include "sync/push_versions.h"

#include "sync/batches.h"
#include "sync/library_sql.h"
#include "sync/row_records.h"
#include "sync/sync_request.h"

namespace vespra::sync {
namespace {

using Done = std::expected<void, std::string>;

constexpr const char* kUnsynced =
    "SELECT id, prompt_id, content, created_at FROM prompt_versions WHERE synced = 0 ORDER BY created_at";
constexpr const char* kMarkSynced = "UPDATE prompt_versions SET synced = 1 WHERE id = ?";

// The sendable versions; the others are marked synced on the way, each statement by itself.
std::vector<VersionDto> read_unsynced(sql::Connection& c) {
  // All rows are collected first because the updates below change the very column that the SELECT
  // filters on.
  std::vector<VersionRow> rows;
  {
    auto s = c.prepare(kUnsynced);
    while (s.step()) rows.push_back({column_text(s, 0), column_text(s, 1), column_text(s, 2), column_text(s, 3)});
  }
  std::vector<VersionDto> out;
  auto mark = c.prepare(kMarkSynced);
  for (VersionRow& row : rows) {
    // The prompt id is tested as well as the version's own. Over-long content is marked synced
    // here, whereas an over-long prompt stays dirty.
    if (is_uuid_text(row.id) && is_uuid_text(row.prompt_id) && char_count(row.content) <= kMaxSentChars) {
      out.push_back(version_record(row));
      continue;
    }
    mark.bind_text(1, row.id);
    run_step(mark);
  }
  return out;
}

}  // namespace

asio::awaitable<Done> push_versions(sql::SqlitePool& pool, auth::AuthState& auth, SyncSummary& summary) {
  auto read = [](sql::Connection& c) { return read_unsynced(c); };
  auto versions = co_await on_pool(pool, std::move(read));
  if (!versions) co_return std::unexpected(std::move(versions.error()));

  std::vector<std::size_t> sizes;
  sizes.reserve(versions->size());
  // These are bytes, while the limit in read_unsynced counts characters.
  for (const VersionDto& v : *versions) sizes.push_back(v.content.size());
  for (const Batch& batch : text_batches(sizes)) {
    PushBody body;
    body.versions.assign(versions->begin() + static_cast<std::ptrdiff_t>(batch.begin),
                         versions->begin() + static_cast<std::ptrdiff_t>(batch.end));
    auto answer = co_await post_sync_push(auth, body);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    // The versions are moved out of the body only now, since the request had to be written from it
    // first.
    auto marked = co_await run_for_accepted(pool, kMarkSynced, std::move(body.versions), std::move(answer->rejected),
                                            [](sql::Statement& s, const VersionDto& v) { s.bind_text(1, v.id); });
    if (!marked) co_return std::unexpected(std::move(marked.error()));
    summary.pushed += *marked;
  }
  co_return Done();
}

}  // namespace vespra::sync
