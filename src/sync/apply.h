#pragma once
#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "plugins/sql/pool.h"
#include "sync/wire_records.h"

namespace vespra::sync {

struct ApplyCounts {
  std::uint64_t pulled = 0;
  std::uint64_t conflicts = 0;
  bool operator==(const ApplyCounts&) const = default;
};

// Writes every pulled page into the library and stores `cursor`, all in one write transaction:
// folders (deletions move their contents up), their parents, prompts, versions, pruning, the
// cursor. Pulled rows are written clean and no trigger fires for them; the tombstones their
// deletes cause go again in the same transaction. A local text a pulled prompt replaces is kept
// as an unsynced version (a conflict when the row had unpushed edits). A folder or prompt pulled
// into a folder this computer deleted lands at the top and goes up again from there. Any database
// failure rolls everything back: "Local database error: {}".
asio::awaitable<std::expected<ApplyCounts, std::string>> apply_pull_pages(sql::SqlitePool& pool,
                                                                         std::vector<PullPage> pages,
                                                                         std::int64_t cursor);

}  // namespace vespra::sync
