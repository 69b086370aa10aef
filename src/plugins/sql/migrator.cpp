/*
 * Brings a database's schema up to date from a list of migrations, using the _migrations table as
 * the memory of what has run. The list is sorted and checked for duplicates, then the existing
 * records are checked against it, and only then are missing versions applied in ascending order.
 * Each script commits together with its record; its duration is written in a later statement.
 */
#include "plugins/sql/migrator.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>

#include "platform/sha.h"
#include "plugins/sql/error.h"

namespace vespra::sql {

namespace {

constexpr std::string_view kCreateRecords =
    "CREATE TABLE IF NOT EXISTS _migrations (\n"
    "  version BIGINT PRIMARY KEY,\n"
    "  description TEXT NOT NULL,\n"
    "  installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "  success BOOLEAN NOT NULL,\n"
    "  checksum BLOB NOT NULL,\n"
    "  execution_time BIGINT NOT NULL\n"
    ")";

struct Record {
  std::vector<std::uint8_t> checksum;
};

// SQLite returns a null pointer for an empty blob, which becomes an empty vector. The bytes are
// copied because the pointer is good only until the statement steps again or is finalized.
std::vector<std::uint8_t> column_blob(const Statement& s, int i) {
  auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.get(), i));
  auto n = static_cast<std::size_t>(sqlite3_column_bytes(s.get(), i));
  return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>{};
}

std::map<std::int64_t, Record> read_records(Connection& c) {
  std::map<std::int64_t, Record> out;
  auto s = c.prepare("SELECT version, checksum FROM _migrations ORDER BY version");
  while (s.step()) out[s.column_int(0)] = Record{column_blob(s, 1)};
  return out;
}

// Sizes are compared first, so memcmp never reads past a stored checksum shorter than the 48 bytes
// of a SHA-384.
bool same_checksum(const Record& r, const Sha384& want) {
  return r.checksum.size() == want.size() && std::memcmp(r.checksum.data(), want.data(), want.size()) == 0;
}

void check_records(Connection& c, const Migrations& list) {
  {
    // MIN over no rows still yields one row holding NULL, so the column type, not step(), tells
    // whether an unsuccessful record exists.
    auto s = c.prepare("SELECT MIN(version) FROM _migrations WHERE NOT success");
    if (s.step() && sqlite3_column_type(s.get(), 0) != SQLITE_NULL)
      throw SqlError(
          fmt::format("Migration {} of the library is recorded as unsuccessful; the library was left "
                      "unchanged and needs repair.",
                      s.column_int(0)),
          0);
  }
  auto records = read_records(c);
  for (const auto& [version, record] : records) {
    auto known =
        std::find_if(list.begin(), list.end(), [&](const Migration& m) { return m.version == version; });
    if (known == list.end())
      throw SqlError(
          fmt::format("The library has migration {}, which this version of Vespra does not know (was it "
                      "opened by a newer release?); the library was left unchanged.",
                      version),
          0);
  }
  // Every checksum is compared before anything runs, so a stop never leaves a half-migrated file.
  for (const auto& m : list) {
    auto it = records.find(m.version);
    if (it != records.end() && !same_checksum(it->second, sha384(m.sql)))
      throw SqlError(
          fmt::format("Migration {} ({}) was applied from a different text than this version of Vespra "
                      "holds; the library was left unchanged.",
                      m.version, m.description),
          0);
  }
}

// Runs one migration and its record in one transaction. Returns the time taken, or nothing when
// another connection recorded it meanwhile.
std::optional<std::chrono::nanoseconds> apply_one(Connection& c, const Migration& m, const Sha384& checksum) {
  const auto start = std::chrono::steady_clock::now();
  bool applied = false;
  try {
    write_transaction(c, [&](Connection& tx) {
      // The records are read again under the write lock, since another connection may have applied
      // this version after check_records ran.
      auto again = read_records(tx);
      if (auto it = again.find(m.version); it != again.end()) {
        if (!same_checksum(it->second, checksum))
          throw SqlError(
              fmt::format("Migration {} ({}) was applied from a different text than this version of "
                          "Vespra holds; the library was left unchanged.",
                          m.version, m.description),
              0);
        return;
      }
      // The script must not hold its own BEGIN or COMMIT: the first fails inside this transaction,
      // the second would end it before the record is written.
      tx.exec(m.sql);
      auto rec = tx.prepare(
          "INSERT INTO _migrations (version, description, success, checksum, execution_time) "
          "VALUES (?, ?, 1, ?, -1)");
      // The -1 in execution_time holds the place until apply_migrations writes the measured time.
      rec.bind_int(1, m.version);
      rec.bind_text(2, m.description);
      rec.bind_blob(3, checksum.data(), checksum.size());
      while (rec.step()) {
      }
      applied = true;
    });
  } catch (const SqlError& e) {
    // Code 0 marks the SQL layer's own refusals, already full sentences; database errors gain the
    // version and keep their code.
    if (e.code() == 0) throw;
    throw SqlError(fmt::format("Migration {} ({}) failed: {}", m.version, m.description, e.what()), e.code());
  }
  if (!applied) return std::nullopt;
  // The time includes waiting for the write lock and the commit.
  return std::chrono::steady_clock::now() - start;
}

}  // namespace

void apply_migrations(Connection& c, const Migrations& input) {
  Migrations list = input;
  // Sorting puts equal versions side by side, so comparing neighbours finds every duplicate before
  // the database is touched.
  std::sort(list.begin(), list.end(),
            [](const Migration& a, const Migration& b) { return a.version < b.version; });
  for (std::size_t i = 1; i < list.size(); ++i)
    if (list[i].version == list[i - 1].version)
      throw SqlError(fmt::format("Migration {} is listed twice.", list[i].version), 0);

  c.exec(kCreateRecords);
  check_records(c, list);
  auto records = read_records(c);
  for (const auto& m : list) {
    // Gaps are filled too: with 1 and 3 recorded and 1, 2, 3 listed, 2 runs now.
    if (records.count(m.version)) continue;
    auto took = apply_one(c, m, sha384(m.sql));
    if (!took) continue;
    auto upd = c.prepare("UPDATE _migrations SET execution_time = ? WHERE version = ?");
    // Stored in nanoseconds, so 2 ms becomes 2000000.
    upd.bind_int(1, took->count());
    upd.bind_int(2, m.version);
    while (upd.step()) {
    }
  }
}

}  // namespace vespra::sql
