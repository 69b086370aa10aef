/*
 * Tests apply_migrations with small made-up migrations instead of the library's own. The tests
 * apply a list to a new file, in some cases tamper with the records or the list, apply again, and
 * look at the records, the tables or the error text. Two rules stand out: a mismatch between
 * records and list stops the run before anything changes, and a failing migration is undone as a
 * whole.
 */
#include "plugins/sql/migrator.h"

#include <gtest/gtest.h>

#include "platform/sha.h"
#include "plugins/sql/error.h"
#include "sql_test_support.h"

namespace vespra::sql {
namespace {

using test::dump;
using test::number;
using test::open_db;
using test::TempDir;

// Returns a new list on each call, so a test can alter its copy and still compare with the
// untouched original.
Migrations two() {
  return {{1, "first", "CREATE TABLE a (x INTEGER); INSERT INTO a VALUES (1);", MigrationKind::Up},
          {2, "second", "CREATE TABLE b (y TEXT);", MigrationKind::Up}};
}

// Gives the message of a refused run, or a marker when the migrations went through.
std::string error_of(Connection& c, const Migrations& list) {
  try {
    apply_migrations(c, list);
  } catch (const SqlError& e) {
    return e.what();
  }
  return "<applied>";
}

TEST(Migrator, AppliesInOrderAndRecordsEachMigration) {
  TempDir dir;
  auto c = open_db(dir / "m.db");
  auto list = two();
  std::swap(list[0], list[1]);  // order comes from the versions
  apply_migrations(c, list);

  auto records = c.select(
      "SELECT version, description, success, length(checksum) AS n, execution_time, installed_on "
      "FROM _migrations ORDER BY version");
  ASSERT_EQ(records.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Compares with a fresh list, because the local one was swapped out of order.
    const auto m = two()[i];
    EXPECT_EQ(records[i]["version"], m.version);
    EXPECT_EQ(records[i]["description"], m.description);
    EXPECT_EQ(records[i]["success"], 1);
    EXPECT_EQ(records[i]["n"], 48);
    EXPECT_GT(records[i]["execution_time"].get<std::int64_t>(), 0);  // nanoseconds, no longer -1
    EXPECT_FALSE(records[i]["installed_on"].get<std::string>().empty());
  }
  auto digest = sha384(two()[0].sql);
  auto stored = c.select("SELECT checksum FROM _migrations WHERE version = 1").at(0)["checksum"];
  // The stored blob is read back as a JSON array of byte values, so the digest is turned into
  // integers for the comparison.
  EXPECT_EQ(stored, OrderedJson(std::vector<int>(digest.begin(), digest.end())));

  // Current schema: nothing runs again.
  c.exec("DELETE FROM a");
  // Running migration 1 again would either fail because table a exists or put its row back; the
  // count of 0 excludes both.
  apply_migrations(c, two());
  EXPECT_EQ(number(c, "SELECT COUNT(*) FROM a"), 0);
}

TEST(Migrator, RecordTableColumns) {
  TempDir dir;
  auto c = open_db(dir / "m.db");
  // Even an empty list creates the record table.
  apply_migrations(c, {});
  auto cols =
      c.select("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('_migrations')");
  EXPECT_EQ(
      cols.dump(),
      R"([{"name":"version","type":"BIGINT","notnull":0,"dflt_value":null,"pk":1},)"
      R"({"name":"description","type":"TEXT","notnull":1,"dflt_value":null,"pk":0},)"
      R"({"name":"installed_on","type":"TIMESTAMP","notnull":1,"dflt_value":"CURRENT_TIMESTAMP","pk":0},)"
      R"({"name":"success","type":"BOOLEAN","notnull":1,"dflt_value":null,"pk":0},)"
      R"({"name":"checksum","type":"BLOB","notnull":1,"dflt_value":null,"pk":0},)"
      R"({"name":"execution_time","type":"BIGINT","notnull":1,"dflt_value":null,"pk":0}])");
}

// Each stop happens before anything is applied and leaves the file exactly as it was.
TEST(Migrator, StopsChangeNothing) {
  struct Case {
    const char* name;
    const char* tamper;
    std::string error;
  };
  const Case cases[] = {
      {"unsuccessful record", "UPDATE _migrations SET success = 0 WHERE version = 1",
       "Migration 1 of the library is recorded as unsuccessful; the library was left unchanged and needs "
       "repair."},
      {"newer release", "INSERT INTO _migrations VALUES (7, 'future', CURRENT_TIMESTAMP, 1, x'00', 5)",
       "The library has migration 7, which this version of Vespra does not know (was it opened by a newer "
       "release?); the library was left unchanged."},
      {"changed text", "UPDATE _migrations SET checksum = zeroblob(48) WHERE version = 1",
       "Migration 1 (first) was applied from a different text than this version of Vespra holds; the library "
       "was left unchanged."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    auto c = open_db(dir / "m.db");
    // Only the first migration is applied, so the second is still pending and would run if the
    // stop came too late.
    apply_migrations(c, {two()[0]});
    c.exec(k.tamper);
    // Taken after the tampering, so that only the migrator's own changes could make a difference.
    const auto before = dump(c);
    EXPECT_EQ(error_of(c, two()), k.error);
    EXPECT_EQ(dump(c), before);  // migration 2 was not applied either
  }
}

TEST(Migrator, ChecksumIsCheckedEvenBehindAGap) {
  // Records 1 and 3 exist, 3's text changed: 2 must not be applied before the stop.
  TempDir dir;
  auto c = open_db(dir / "m.db");
  Migrations list = two();
  list.push_back({3, "third", "CREATE TABLE c (z);", MigrationKind::Up});
  apply_migrations(c, {list[0], list[2]});
  // A trailing space leaves the meaning of the SQL as it was but changes its checksum.
  list[2].sql += " ";
  const auto before = dump(c);
  EXPECT_NE(error_of(c, list).find("Migration 3 (third) was applied from a different text"),
            std::string::npos);
  EXPECT_EQ(dump(c), before);
}

TEST(Migrator, FailingStatementRollsBackTheWholeMigrationAndWritesNoRecord) {
  TempDir dir;
  auto c = open_db(dir / "m.db");
  apply_migrations(c, {two()[0]});
  // The first two statements succeed and the third fails, because migration 1 already made table
  // a. Table b must vanish again with the rollback.
  Migrations list = {two()[0],
                     {2, "second", "CREATE TABLE b (y); INSERT INTO b VALUES (1); CREATE TABLE a (again);",
                      MigrationKind::Up}};
  EXPECT_EQ(error_of(c, list), "Migration 2 (second) failed: table a already exists");
  // A transaction left open would block the retry below.
  EXPECT_FALSE(c.in_transaction());
  EXPECT_EQ(number(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'b'"), 0);
  EXPECT_EQ(number(c, "SELECT COUNT(*) FROM _migrations"), 1);
  // Fixed text: the next attempt runs the migration from its first statement.
  apply_migrations(c, two());
  // The retry creates table b without a clash, which works only because the failed attempt left no
  // trace of it.
  EXPECT_EQ(number(c, "SELECT MAX(version) FROM _migrations"), 2);
}

}  // namespace
}  // namespace vespra::sql
