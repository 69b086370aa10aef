/*
 * Sends local changes to the service and records, request by request, which of them were accepted.
 * Each stage reads its dirty rows in one pool call, sets aside rows whose id cannot be sent, then
 * repeats three steps per request: cut a range, post it, mark it. Marking comes strictly after the
 * answer, so a failure in between leaves the rows dirty and they are sent again. The rev read with
 * a row travels beside its record as a PushedPair, which is how an edit made during the request
 * stays visible as a new change.
 */
#include "sync/push.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "sync/batches.h"
#include "sync/library_sql.h"
#include "sync/push_versions.h"
#include "sync/row_records.h"
#include "sync/sync_request.h"

namespace vespra::sync {
namespace {

using Done = std::expected<void, std::string>;

// A folder is dirty while its two rev columns differ, so marking it clean means writing a rev into
// synced_rev, not clearing a flag.
constexpr const char* kDirtyFolders =
    "SELECT id, name, parent_id, created_at, modified_at, rev FROM folders WHERE synced_rev <> rev";
constexpr const char* kTombstones = "SELECT kind, id, deleted_at FROM sync_tombstones ORDER BY deleted_at";
constexpr const char* kDropTombstone = "DELETE FROM sync_tombstones WHERE kind = ? AND id = ?";
constexpr const char* kDropPushedTombstone =
    "DELETE FROM sync_tombstones WHERE kind = ? AND id = ? AND deleted_at <= ?";
constexpr const char* kDirtyPrompts =
    "SELECT id, title, content, description, folder_id, tags_json, is_favorite, use_count, last_used_at, "
    "created_at, updated_at, modified_at, rev FROM prompts WHERE synced_rev <> rev ORDER BY modified_at";

// pairs[i] and records[i] describe the same row, so one index range cuts both. Rows in unsyncable
// appear in neither.
struct DirtyFolders {
  std::vector<std::string> unsyncable;
  std::vector<PushedPair> pairs;
  std::vector<FolderDto> records;
};

struct DirtyPrompts {
  std::vector<std::string> unsyncable;
  std::vector<PushedPair> pairs;
  std::vector<PromptDto> records;
  // Prompts skipped for their length. They stay dirty, so every push counts them afresh.
  std::uint64_t too_large = 0;
};

DirtyFolders read_dirty_folders(sql::Connection& c) {
  DirtyFolders out;
  auto s = c.prepare(kDirtyFolders);
  while (s.step()) {
    // The fields are filled by position and must keep the column order of kDirtyFolders.
    FolderRow row{column_text(s, 0), column_text(s, 1), column_opt_text(s, 2),
                  column_text(s, 3), column_opt_text(s, 4), s.column_int(5)};
    if (!is_uuid_text(row.id)) {
      out.unsyncable.push_back(std::move(row.id));
      continue;
    }
    out.pairs.push_back({row.id, row.rev});
    out.records.push_back(folder_record(row));
  }
  return out;
}

// The sendable tombstones, oldest first; the others are dropped at once, never sent.
std::vector<TombstoneDto> read_tombstones(sql::Connection& c) {
  std::vector<TombstoneRow> rows;
  {
    // The inner scope ends the SELECT before the deletes below begin, so no row is removed from a
    // table that is still being stepped through.
    auto s = c.prepare(kTombstones);
    while (s.step()) rows.push_back({column_text(s, 0), column_text(s, 1), column_text(s, 2)});
  }
  std::vector<TombstoneDto> out;
  auto drop = c.prepare(kDropTombstone);
  for (const TombstoneRow& row : rows) {
    // Both tests must hold: a UUID id with an unknown kind is dropped just like a bad id.
    if (is_uuid_text(row.id) && (row.kind == "prompt" || row.kind == "folder")) {
      out.push_back(tombstone_record(row));
      continue;
    }
    drop.bind_text(1, row.kind);
    drop.bind_text(2, row.id);
    run_step(drop);
  }
  return out;
}

DirtyPrompts read_dirty_prompts(sql::Connection& c) {
  DirtyPrompts out;
  auto s = c.prepare(kDirtyPrompts);
  while (s.step()) {
    PromptRow row;
    row.id = column_text(s, 0);
    // The id is tested before the other columns are read; a row that fails is only kept as an id
    // for mark_unsyncable.
    if (!is_uuid_text(row.id)) {
      out.unsyncable.push_back(std::move(row.id));
      continue;
    }
    row.content = column_text(s, 2);
    // The limit counts characters, not bytes, and a content of exactly kMaxSentChars still goes
    // up. A longer one is not put into unsyncable, because shortening the prompt later makes it
    // sendable.
    if (char_count(row.content) > kMaxSentChars) {
      ++out.too_large;
      continue;
    }
    row.title = column_text(s, 1);
    row.description = column_text(s, 3);
    row.folder_id = column_opt_text(s, 4);
    row.tags_json = column_text(s, 5);
    row.is_favorite = s.column_int(6);
    row.use_count = s.column_int(7);
    row.last_used_at = column_opt_text(s, 8);
    row.created_at = column_text(s, 9);
    row.updated_at = column_text(s, 10);
    row.modified_at = column_opt_text(s, 11);
    row.rev = s.column_int(12);
    // The pair is added only together with the record, after both skips, to keep the two vectors
    // aligned.
    out.pairs.push_back({row.id, row.rev});
    out.records.push_back(prompt_record(row));
  }
  return out;
}

template <class T>
std::vector<T> slice(const std::vector<T>& items, std::size_t begin, std::size_t end) {
  // Both ends are clamped, so a range past the end gives an empty vector: with 3 items, begin 5
  // and end 10 both become 3. The folder loop needs this when one of its two lists runs out before
  // the other.
  begin = std::min(begin, items.size());
  end = std::min(end, items.size());
  return std::vector<T>(items.begin() + static_cast<std::ptrdiff_t>(begin),
                        items.begin() + static_cast<std::ptrdiff_t>(end));
}

// Deletes the request's tombstones the service took, unless the row was deleted again since; a
// refused deletion stays and goes up with the next pass. The number deleted by statement.
asio::awaitable<std::expected<std::uint64_t, std::string>> drop_pushed_tombstones(
    sql::SqlitePool& pool, std::vector<TombstoneDto> sent, std::vector<std::string> rejected) {
  return run_for_accepted(pool, kDropPushedTombstone, std::move(sent), std::move(rejected),
                          [](sql::Statement& s, const TombstoneDto& t) {
                            s.bind_text(1, t.kind);
                            s.bind_text(2, t.id);
                            // This bound is the time as sent, after tombstone_record rewrote it to
                            // wire form, not the text read from the table.
                            s.bind_text(3, t.deleted_at);
                          });
}

// Folders and tombstones share requests: request i carries the i-th range of each list. Everything
// is read before the first post, so changes made during the loop wait for the next pass.
asio::awaitable<Done> push_folders_and_tombstones(sql::SqlitePool& pool, auth::AuthState& auth,
                                                  SyncSummary& summary) {
  auto read_folders = [](sql::Connection& c) { return read_dirty_folders(c); };
  auto folders = co_await on_pool(pool, std::move(read_folders));
  if (!folders) co_return std::unexpected(std::move(folders.error()));
  auto unsyncable = co_await mark_unsyncable(pool, SyncTable::folders, std::move(folders->unsyncable));
  if (!unsyncable) co_return unsyncable;

  auto read_deleted = [](sql::Connection& c) { return read_tombstones(c); };
  auto tombstones = co_await on_pool(pool, std::move(read_deleted));
  if (!tombstones) co_return std::unexpected(std::move(tombstones.error()));

  // Rounds each list up to whole requests and takes the larger number. If the limit were 100, 250
  // folders and 30 tombstones would give max(3, 1) = 3 requests, the last two without tombstones.
  // Two empty lists give 0, and nothing is posted.
  const std::size_t requests = std::max((folders->records.size() + kMaxListRecords - 1) / kMaxListRecords,
                                        (tombstones->size() + kMaxListRecords - 1) / kMaxListRecords);
  for (std::size_t i = 0; i < requests; ++i) {
    const std::size_t begin = i * kMaxListRecords, end = begin + kMaxListRecords;
    PushBody body;
    body.folders = slice(folders->records, begin, end);
    body.deleted = slice(*tombstones, begin, end);
    auto answer = co_await post_sync_push(auth, body);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    std::vector<PushedPair> pairs = slice(folders->pairs, begin, end);
    // The rejected ids are copied here because the tombstone step below still needs them; that
    // later call may move them.
    auto marked = co_await mark_pushed(pool, SyncTable::folders, std::move(pairs), answer->rejected);
    if (!marked) co_return std::unexpected(std::move(marked.error()));
    summary.pushed += *marked;
    auto dropped = co_await drop_pushed_tombstones(pool, std::move(body.deleted), std::move(answer->rejected));
    if (!dropped) co_return std::unexpected(std::move(dropped.error()));
    summary.pushed += *dropped;
  }
  co_return Done();
}

asio::awaitable<Done> push_prompts(sql::SqlitePool& pool, auth::AuthState& auth, SyncSummary& summary) {
  auto read = [](sql::Connection& c) { return read_dirty_prompts(c); };
  auto prompts = co_await on_pool(pool, std::move(read));
  if (!prompts) co_return std::unexpected(std::move(prompts.error()));
  auto unsyncable = co_await mark_unsyncable(pool, SyncTable::prompts, std::move(prompts->unsyncable));
  if (!unsyncable) co_return unsyncable;
  // Assigned rather than added, and before any request, so the number is set even when a post
  // fails afterwards.
  summary.too_large = prompts->too_large;

  std::vector<std::size_t> sizes;
  sizes.reserve(prompts->records.size());
  // Batches are planned on the byte length of the content alone; titles, descriptions and tags do
  // not enter the sizes.
  for (const PromptDto& p : prompts->records) sizes.push_back(p.content.size());
  for (const Batch& batch : text_batches(sizes)) {
    PushBody body;
    body.prompts = slice(prompts->records, batch.begin, batch.end);
    auto answer = co_await post_sync_push(auth, body);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    // The range that cut the records must also cut the pairs, or revs would be written to the
    // wrong prompts.
    std::vector<PushedPair> pairs = slice(prompts->pairs, batch.begin, batch.end);
    auto marked = co_await mark_pushed(pool, SyncTable::prompts, std::move(pairs), std::move(answer->rejected));
    if (!marked) co_return std::unexpected(std::move(marked.error()));
    summary.pushed += *marked;
  }
  co_return Done();
}

}  // namespace

std::string_view table_name(SyncTable table) {
  return table == SyncTable::folders ? "folders" : "prompts";
}

asio::awaitable<Done> mark_unsyncable(sql::SqlitePool& pool, SyncTable table, std::vector<std::string> ids) {
  // Returns without going to the pool when there is nothing to mark.
  if (ids.empty()) co_return Done();
  // Each statement commits by itself: a failure leaves the ids before it marked.
  auto mark = [table, ids = std::move(ids)](sql::Connection& c) {
    // The table name cannot be a bound parameter, so it is formatted in from the two fixed names
    // of table_name; the id stays bound. An id left unmarked would be read as dirty on every pass.
    auto s = c.prepare(fmt::format("UPDATE {} SET synced_rev = rev WHERE id = ?", table_name(table)));
    for (const std::string& id : ids) {
      s.bind_text(1, id);
      run_step(s);
    }
    return true;
  };
  auto marked = co_await on_pool(pool, std::move(mark));
  if (!marked) co_return std::unexpected(std::move(marked.error()));
  co_return Done();
}

asio::awaitable<std::expected<std::uint64_t, std::string>> mark_pushed(sql::SqlitePool& pool, SyncTable table,
                                                                       std::vector<PushedPair> pairs,
                                                                       std::vector<std::string> rejected) {
  // A row read at rev 7 and edited to 8 during the request gets synced_rev 7, which still differs
  // from 8, so it goes up again. The last condition keeps synced_rev from moving backwards: if it
  // is already 9, a late mark for 7 changes nothing.
  std::string mark = fmt::format("UPDATE {} SET synced_rev = ? WHERE id = ? AND synced_rev < ?", table_name(table));
  return run_for_accepted(pool, std::move(mark), std::move(pairs), std::move(rejected),
                          [](sql::Statement& s, const PushedPair& pair) {
                            s.bind_int(1, pair.rev);
                            s.bind_text(2, pair.id);
                            s.bind_int(3, pair.rev);
                          });
}

// Each stage starts only if the one before it succeeded. The counts go into the caller's summary
// as they arise, so it holds the finished requests even when an error is returned.
asio::awaitable<Done> push_changes(sql::SqlitePool& pool, auth::AuthState& auth, SyncSummary& summary) {
  auto folders = co_await push_folders_and_tombstones(pool, auth, summary);
  if (!folders) co_return folders;
  auto prompts = co_await push_prompts(pool, auth, summary);
  if (!prompts) co_return prompts;
  co_return co_await push_versions(pool, auth, summary);
}

}  // namespace vespra::sync
