/*
 * Checks the rules that the fully migrated database enforces by itself, through triggers, foreign
 * keys and constraints. Each test gets a new file with the complete schema, writes to it with
 * plain SQL and reads back what the database did in response. One test follows the revision
 * counters and tombstones used for sync, one follows deletes through the references, and one
 * collects the exact error texts of refused rows. A changed trigger or constraint in a migration
 * should show up here.
 */
#include <gtest/gtest.h>

#include <regex>

#include "plugins/sql/error.h"
#include "sql_test_support.h"

namespace vespra::sql {
namespace {

using test::number;
using test::open_db;
using test::TempDir;
using test::text;

class LibraryRules : public ::testing::Test {
 protected:
  // Runs after the members are constructed, so the connection is already open.
  void SetUp() override { apply_migrations(db, library_migrations()); }
  TempDir dir;
  Connection db = open_db(dir / "vespra.db");

  // The table name is joined into the SQL because only values can be bound. A missing row makes
  // at(0) throw, which fails the test.
  OrderedJson sync_row(const std::string& table, const std::string& id) {
    return db.select("SELECT modified_at, rev, synced_rev FROM " + table + " WHERE id = ?", Json{id}).at(0);
  }
  // Returns a marker that no SQLite message equals when the statement succeeds, so a row accepted
  // by mistake shows up as a plain mismatch.
  std::string error_of(const std::string& sql) {
    try {
      db.execute(sql);
    } catch (const SqlError& e) {
      return e.what();
    }
    return "<accepted>";
  }
};

// Tests only the shape of a UTC timestamp with milliseconds, not its value. That is enough to tell
// a trigger's stamp from the short placeholders such as 'm' or 'old' used below.
const std::regex kNow(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");

// The same trigger rules hold for prompts and folders.
TEST_F(LibraryRules, ChangeTrackingTriggers) {
  struct Table {
    std::string name, insert_plain, insert_stamped, rename;
  };
  const Table tables[] = {
      {"prompts", "INSERT INTO prompts (id, title, created_at, updated_at) VALUES ('x', 'T', 'c', 'u')",
       "INSERT INTO prompts (id, created_at, updated_at, modified_at, rev) VALUES ('y', 'c', 'u', 'm', 5)",
       "UPDATE prompts SET title = 'T' WHERE id = 'x'"},
      {"folders", "INSERT INTO folders (id, name, created_at) VALUES ('x', 'T', 'c')",
       "INSERT INTO folders (id, name, created_at, modified_at, rev) VALUES ('y', 'N', 'c', 'm', 5)",
       "UPDATE folders SET name = 'T' WHERE id = 'x'"},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    // The insert gives no modified_at, so the trigger fills it in and raises rev from its default
    // of 1 to 2.
    db.execute(t.insert_plain);
    auto plain = sync_row(t.name, "x");
    EXPECT_EQ(plain["rev"], 2);
    EXPECT_EQ(plain["synced_rev"], 0);
    EXPECT_TRUE(std::regex_match(plain["modified_at"].get<std::string>(), kNow)) << plain.dump();

    // A row that brings its own modified_at is kept as given, with rev still at 5.
    db.execute(t.insert_stamped);
    EXPECT_EQ(sync_row(t.name, "y").dump(), R"({"modified_at":"m","rev":5,"synced_rev":0})");

    // An update to the same value is still a change.
    db.execute("UPDATE " + t.name + " SET modified_at = 'old' WHERE id = 'x'");
    // The old value also prepares the next step, where a fresh stamp can be told from it.
    EXPECT_EQ(sync_row(t.name, "x")["rev"], 2);  // changing modified_at stamps nothing
    // The title or name is already 'T', yet rev goes from 2 to 3. The affected count covers the
    // renamed row alone, not the trigger's extra write to it.
    EXPECT_EQ(db.execute(t.rename).rows_affected, 1);
    auto renamed = sync_row(t.name, "x");
    EXPECT_EQ(renamed["rev"], 3);
    EXPECT_TRUE(std::regex_match(renamed["modified_at"].get<std::string>(), kNow)) << renamed.dump();

    // The sync engine's writes are left as written.
    db.execute("UPDATE " + t.name + " SET synced_rev = 3 WHERE id = 'x'");
    // Only synced_rev moved. If this write raised rev as well, the row would never reach the state
    // where rev and synced_rev are equal.
    EXPECT_EQ(sync_row(t.name, "x"),
              (OrderedJson{{"modified_at", renamed["modified_at"]}, {"rev", 3}, {"synced_rev", 3}}));
    db.execute("UPDATE " + t.name + " SET rev = 9 WHERE id = 'y'");
    EXPECT_EQ(sync_row(t.name, "y").dump(), R"({"modified_at":"m","rev":9,"synced_rev":0})");

    // Only rows that were ever synced leave a tombstone; a second one replaces the first.
    const std::string kind = t.name == "prompts" ? "prompt" : "folder";
    db.execute("DELETE FROM " + t.name + " WHERE id = 'y'");
    // Row y has rev 9 but synced_rev 0, so its deletion leaves nothing. Filtering by kind matters
    // on the second pass, when the prompt's tombstone for the same id 'x' is still in the table.
    EXPECT_EQ(number(db, "SELECT COUNT(*) FROM sync_tombstones WHERE kind = ?", Json{kind}), 0);
    db.execute("DELETE FROM " + t.name + " WHERE id = 'x'");
    auto stone = db.select("SELECT kind, id, deleted_at FROM sync_tombstones WHERE kind = ?", Json{kind});
    ASSERT_EQ(stone.size(), 1u);
    EXPECT_EQ(stone[0]["id"], "x");
    EXPECT_TRUE(std::regex_match(stone[0]["deleted_at"].get<std::string>(), kNow));
    // Two deletions could fall within the same millisecond, so the first date is overwritten with
    // a marker that no new stamp can equal.
    db.execute("UPDATE sync_tombstones SET deleted_at = 'earlier' WHERE kind = ?", Json{kind});
    db.execute(t.insert_plain);
    // A reinserted row starts again with synced_rev 0 and would leave no tombstone without this.
    db.execute("UPDATE " + t.name + " SET synced_rev = 2 WHERE id = 'x'");
    db.execute("DELETE FROM " + t.name + " WHERE id = 'x'");
    stone = db.select("SELECT deleted_at FROM sync_tombstones WHERE kind = ?", Json{kind});
    ASSERT_EQ(stone.size(), 1u);
    EXPECT_NE(stone[0]["deleted_at"], "earlier");
  }
}

TEST_F(LibraryRules, DeletesCascadeOrClearReferences) {
  // The rows under p, d and top are about to lose what they refer to; those under q are the
  // control and must survive untouched.
  db.exec(R"sql(
    INSERT INTO folders (id, name, created_at) VALUES ('top', 'Top', 'c'), ('child', 'Child', 'c');
    UPDATE folders SET parent_id = 'top' WHERE id = 'child';
    INSERT INTO prompts (id, folder_id, created_at, updated_at) VALUES ('p', 'top', 'c', 'u'), ('q', NULL, 'c', 'u');
    INSERT INTO prompt_versions (id, prompt_id, content, created_at) VALUES ('v', 'p', 'x', 'c'), ('w', 'q', 'x', 'c');
    INSERT INTO runs (id, prompt_id, created_at) VALUES ('r', 'p', 'c'), ('s', 'q', 'c');
    INSERT INTO datasets (id, name, created_at, updated_at) VALUES ('d', 'D', 'c', 'u');
    INSERT INTO batches (id, prompt_id, dataset_id, created_at) VALUES ('b', 'p', 'd', 'c'), ('b2', 'q', NULL, 'c');
    INSERT INTO batch_cells (batch_id, variant, row_index, model_key, updated_at) VALUES ('b', 0, 0, 'm', 'u'),
      ('b2', 0, 0, 'm', 'u');
  )sql");
  db.execute("DELETE FROM prompts WHERE id = 'p'");
  EXPECT_EQ(db.select("SELECT id FROM prompt_versions").dump(), R"([{"id":"w"}])");
  EXPECT_EQ(db.select("SELECT id FROM runs").dump(), R"([{"id":"s"}])");
  // Versions and runs go with their prompt, but a batch outlives it with the reference cleared.
  EXPECT_EQ(db.select("SELECT id, prompt_id FROM batches ORDER BY id").dump(),
            R"([{"id":"b","prompt_id":null},{"id":"b2","prompt_id":"q"}])");

  db.execute("DELETE FROM datasets WHERE id = 'd'");
  EXPECT_EQ(text(db, "SELECT dataset_id FROM batches WHERE id = 'b'"), "null");

  // Prompt p, the only one in this folder, is gone by now, so a new one is needed to see the
  // folder's deletion take effect.
  db.execute(
      "INSERT INTO prompts (id, folder_id, created_at, updated_at) VALUES ('in-top', 'top', 'c', 'u')");
  // Neither the subfolder nor the prompt is deleted with the folder: the child moves to the top
  // level and the prompt loses its folder.
  db.execute("DELETE FROM folders WHERE id = 'top'");
  EXPECT_EQ(text(db, "SELECT parent_id FROM folders WHERE id = 'child'"), "null");
  EXPECT_EQ(text(db, "SELECT folder_id FROM prompts WHERE id = 'in-top'"), "null");

  db.execute("DELETE FROM batches WHERE id = 'b'");
  EXPECT_EQ(db.select("SELECT batch_id FROM batch_cells").dump(), R"([{"batch_id":"b2"}])");
}

TEST_F(LibraryRules, SchemaRefusesBadRows) {
  // These rows give valid targets to refer to, so each case breaks one rule only. They are also
  // needed by the UPDATE cases, which would touch no row and succeed on empty tables.
  db.exec(R"sql(
    INSERT INTO prompts (id, created_at, updated_at) VALUES ('p', 'c', 'u');
    INSERT INTO batches (id, created_at) VALUES ('b', 'c');
  )sql");
  // The rating comes last, so each case can supply its own value.
  const std::string cell =
      "INSERT INTO batch_cells (batch_id, variant, row_index, model_key, updated_at, rating) ";
  struct Case {
    std::string sql, error;
  };
  const Case cases[] = {
      {cell + "VALUES ('b', 0, 0, 'm', 'u', 0)", "CHECK constraint failed: rating BETWEEN 1 AND 5"},
      {cell + "VALUES ('b', 0, 1, 'm', 'u', 6)", "CHECK constraint failed: rating BETWEEN 1 AND 5"},
      {cell + "VALUES ('nobatch', 0, 2, 'm', 'u', 3)", "FOREIGN KEY constraint failed"},
      {"INSERT INTO prompts (id, updated_at) VALUES ('q', 'u')",
       "NOT NULL constraint failed: prompts.created_at"},
      {"INSERT INTO prompts (id, created_at, updated_at) VALUES ('p', 'c', 'u')",
       "UNIQUE constraint failed: prompts.id"},
      {"INSERT INTO prompt_versions (id, prompt_id, content, created_at) VALUES ('v', 'nope', 'x', 'c')",
       "FOREIGN KEY constraint failed"},
      {"UPDATE prompts SET folder_id = 'nofolder'", "FOREIGN KEY constraint failed"},
      {"INSERT INTO folders (id, name, parent_id, created_at) VALUES ('f', 'F', 'nofolder', 'c')",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO runs (id, prompt_id, created_at) VALUES ('r', 'nope', 'c')",
       "FOREIGN KEY constraint failed"},
      {"UPDATE batches SET dataset_id = 'nodata'", "FOREIGN KEY constraint failed"},
  };
  for (const auto& k : cases) EXPECT_EQ(error_of(k.sql), k.error) << k.sql;
  // A refused statement leaves nothing behind; the only prompt is the one inserted at the start.
  EXPECT_EQ(number(db, "SELECT COUNT(*) FROM batch_cells"), 0);
  EXPECT_EQ(number(db, "SELECT COUNT(*) FROM prompts"), 1);

  // A null rating passes, because SQLite treats a CHECK that yields null as met. The limits 1 and
  // 5 are both included. The row indexes of the refused cells can be used again here.
  db.execute(cell + "VALUES ('b', 0, 0, 'm', 'u', NULL)");
  db.execute(cell + "VALUES ('b', 0, 1, 'm', 'u', 1)");
  db.execute(cell + "VALUES ('b', 0, 2, 'm', 'u', 5)");
  EXPECT_EQ(number(db, "SELECT COUNT(*) FROM batch_cells"), 3);
}

}  // namespace
}  // namespace vespra::sql
