/*
 * Runs the library's migrations over databases that already hold rows and checks what becomes of
 * the data. A test first brings a fresh file to an older schema, either by hand-written SQL or by
 * applying the migrations below the one of interest. It then inserts rows in that shape, applies
 * the remaining steps and reads the result. Most results are compared as JSON text, so the column
 * order and the ORDER BY of a query are part of the expectation.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "sql_test_support.h"

namespace vespra::sql {
namespace {

using test::library_upto;
using test::number;
using test::open_db;
using test::TempDir;
using test::text;

class LibraryData : public ::testing::Test {
 protected:
  // Declared before the connection, so the directory exists when the file is opened and outlives
  // the open database on teardown.
  TempDir dir;
  Connection db = open_db(dir / "vespra.db");

  // Inserts a prompt through columns that the oldest schema already has, so it works at each
  // version used here. An empty updated means never edited: updated_at then equals created_at.
  void prompt(const std::string& id, const std::string& folder, const std::string& created,
              const std::string& updated = "") {
    db.execute("INSERT INTO prompts (id, title, folder, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
               Json{id, "t " + id, folder, created, updated.empty() ? created : updated});
  }
};

// A library made before migrations were recorded: its four tables exist with their rows.
TEST_F(LibraryData, LibraryWithoutRecordsKeepsItsRows) {
  // No _migrations table is made here, so the migrator has to start at version 1 even though that
  // version's tables are already present with rows in them.
  db.exec(R"sql(
    CREATE TABLE prompts (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', content TEXT NOT NULL DEFAULT '',
      folder TEXT NOT NULL DEFAULT 'Uncategorized', tags_json TEXT NOT NULL DEFAULT '[]',
      description TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
    CREATE TABLE prompt_versions (id TEXT PRIMARY KEY, prompt_id TEXT NOT NULL, content TEXT NOT NULL,
      created_at TEXT NOT NULL);
    CREATE TABLE runs (id TEXT PRIMARY KEY, prompt_id TEXT NOT NULL DEFAULT '', prompt_title TEXT NOT NULL DEFAULT '',
      filled_prompt TEXT NOT NULL DEFAULT '', variables_json TEXT NOT NULL DEFAULT '{}',
      results_json TEXT NOT NULL DEFAULT '[]', created_at TEXT NOT NULL);
    CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '');
    INSERT INTO prompts (id, title, content, folder, tags_json, created_at, updated_at)
      VALUES ('p1', 'Old', 'Body {{x}}', 'Work', '["a"]', '2024-01-01T00:00:00.000Z', '2024-02-01T00:00:00.000Z');
    INSERT INTO prompt_versions VALUES ('v1', 'p1', 'earlier', '2024-01-15T00:00:00.000Z');
    INSERT INTO runs (id, prompt_id, prompt_title, created_at) VALUES ('r1', 'p1', 'Old', '2024-01-20T00:00:00.000Z');
    INSERT INTO settings VALUES ('theme', 'dark');
  )sql");
  apply_migrations(db, library_migrations());

  // Migration 1 is recorded too, although its tables existed beforehand.
  EXPECT_EQ(number(db, "SELECT COUNT(*) FROM _migrations"), 6);
  // The inner join is a check in itself: a prompt that was not linked to a folder would drop out
  // of the result. modified_at takes the value of updated_at, and rev stays at 1 because the
  // migration's own writes must not count as user edits.
  auto p = db.select(
      "SELECT p.id, title, content, folder, tags_json, p.created_at, updated_at, p.modified_at, "
      "p.rev, p.synced_rev, is_favorite, use_count, f.name AS folder_name FROM prompts p "
      "JOIN folders f ON f.id = p.folder_id");
  EXPECT_EQ(
      p.dump(),
      R"([{"id":"p1","title":"Old","content":"Body {{x}}","folder":"Work","tags_json":"[\"a\"]",)"
      R"("created_at":"2024-01-01T00:00:00.000Z","updated_at":"2024-02-01T00:00:00.000Z",)"
      R"("modified_at":"2024-02-01T00:00:00.000Z","rev":1,"synced_rev":0,"is_favorite":0,"use_count":0,)"
      R"("folder_name":"Work"}])");
  EXPECT_EQ(db.select("SELECT id, prompt_id, content, synced FROM prompt_versions").dump(),
            R"([{"id":"v1","prompt_id":"p1","content":"earlier","synced":0}])");
  EXPECT_EQ(db.select("SELECT id, prompt_id, params_json FROM runs").dump(),
            R"([{"id":"r1","prompt_id":"p1","params_json":"{}"}])");
  EXPECT_EQ(text(db, "SELECT value FROM settings WHERE key = 'theme'"), "dark");
  // Upgrading must not look like a deletion to sync, so no tombstone may appear.
  EXPECT_EQ(number(db, "SELECT COUNT(*) FROM sync_tombstones"), 0);
}

TEST_F(LibraryData, Migration2DropsOrphanVersionsAndKeepsOrphanRunsUnlinked) {
  // Version 1 still accepts rows that name a prompt which does not exist; version 2 has to deal
  // with such rows before its foreign keys can hold.
  apply_migrations(db, library_upto(1));
  prompt("p1", "Uncategorized", "2024-01-01");
  db.exec(R"sql(
    INSERT INTO prompt_versions VALUES ('v-kept', 'p1', 'a', '2024-01-02'), ('v-orphan', 'gone', 'b', '2024-01-03');
    INSERT INTO runs (id, prompt_id, created_at) VALUES ('r-kept', 'p1', '1'), ('r-orphan', 'gone', '2');
    INSERT INTO runs (id, created_at) VALUES ('r-default', '3');
  )sql");
  apply_migrations(db, library_upto(2));
  // The two tables treat a missing prompt differently: the version row is dropped, while the run
  // stays with a null prompt_id. A run inserted without a prompt_id ends up null as well.
  EXPECT_EQ(db.select("SELECT id FROM prompt_versions").dump(), R"([{"id":"v-kept"}])");
  EXPECT_EQ(db.select("SELECT id, prompt_id FROM runs ORDER BY id").dump(),
            R"([{"id":"r-default","prompt_id":null},{"id":"r-kept","prompt_id":"p1"},)"
            R"({"id":"r-orphan","prompt_id":null}])");
}

TEST_F(LibraryData, Migration4TurnsFolderTextsIntoFolders) {
  // These rows have to go in before migration 4, which derives the folders from the folder text.
  apply_migrations(db, library_upto(3));
  prompt("a1", "Work", "2024-03-01");
  prompt("a2", "  Work ", "2024-01-05");  // same folder, earliest
  prompt("a3", "Work  ", "2024-02-01");
  prompt("b1", "work", "2024-04-01");  // case differs: a folder of its own
  // After trimming, exactly 'Uncategorized' or nothing at all means no folder. The match is case
  // sensitive, so the lower-case d1 below gets a real folder.
  prompt("c1", "Uncategorized", "2024-01-01");
  prompt("c2", "  Uncategorized  ", "2024-01-01");
  prompt("c3", "", "2024-01-01");
  prompt("c4", "   ", "2024-01-01");
  prompt("d1", "uncategorized", "2024-05-01");
  apply_migrations(db, library_upto(4));

  // Nine prompts give three folders. Work takes the earliest created_at of its three prompts,
  // 2024-01-05 from a2. Upper case sorts before lower case in SQLite's default byte order, which
  // puts Work first.
  EXPECT_EQ(db.select("SELECT name, parent_id, created_at FROM folders ORDER BY name").dump(),
            R"([{"name":"Work","parent_id":null,"created_at":"2024-01-05"},)"
            R"({"name":"uncategorized","parent_id":null,"created_at":"2024-05-01"},)"
            R"({"name":"work","parent_id":null,"created_at":"2024-04-01"}])");
  // The left join keeps prompts without a folder in the list. The old folder text stays as typed,
  // spaces included; only folder_id carries the trimmed meaning.
  EXPECT_EQ(
      db.select("SELECT p.id, f.name, p.folder FROM prompts p LEFT JOIN folders f ON f.id = p.folder_id "
                "ORDER BY p.id")
          .dump(),
      R"([{"id":"a1","name":"Work","folder":"Work"},{"id":"a2","name":"Work","folder":"  Work "},)"
      R"({"id":"a3","name":"Work","folder":"Work  "},{"id":"b1","name":"work","folder":"work"},)"
      R"({"id":"c1","name":null,"folder":"Uncategorized"},)"
      R"({"id":"c2","name":null,"folder":"  Uncategorized  "},)"
      R"({"id":"c3","name":null,"folder":""},{"id":"c4","name":null,"folder":"   "},)"
      R"({"id":"d1","name":"uncategorized","folder":"uncategorized"}])");

  // Stricter than the UUID standard, which also allows 9, a or b where the migration writes a
  // fixed 8.
  const std::regex uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-8[0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> ids;
  for (const auto& r : db.select("SELECT id FROM folders")) {
    std::string id = r["id"];
    EXPECT_EQ(id.size(), 36u);
    // Offset 14 is the first digit of the third group (8+1+4+1), which holds the UUID version;
    // offset 19 starts the fourth group, which holds the variant.
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(id[19], '8');
    EXPECT_TRUE(std::regex_match(id, uuid4)) << id;
    // Each piece of one id comes from one random value, and each folder has its own.
    ids.insert(id.substr(0, 8));
    // Offset 24 starts the last group of 12 digits, which cannot equal an 8-digit piece from the
    // first group.
    ids.insert(id.substr(24));
  }
  // Three folders with two pieces each make six. Had one random value been shared by all rows, the
  // set would hold only two.
  EXPECT_EQ(ids.size(), 6u);
}

TEST_F(LibraryData, Migration4OnCopiesGivesSameFoldersWithDifferentIds) {
  apply_migrations(db, library_upto(3));
  prompt("a", "Ideas", "2024-01-01");
  prompt("b", "Drafts", "2024-01-02");
  db.exec("PRAGMA wal_checkpoint(TRUNCATE)");  // so the copy holds every row
  std::filesystem::copy_file(dir / "vespra.db", dir / "copy.db");
  auto other = open_db(dir / "copy.db");
  apply_migrations(db, library_upto(4));
  apply_migrations(other, library_upto(4));
  const std::string names = "SELECT name, created_at FROM folders ORDER BY name";
  EXPECT_EQ(db.select(names), other.select(names));
  // Guards against the comparison above passing on two empty results.
  EXPECT_EQ(db.select(names).size(), 2u);
  // Ids are random for each run of the migration, so folders of two copied libraries agree by name
  // but not by id.
  EXPECT_NE(db.select("SELECT id FROM folders ORDER BY name"),
            other.select("SELECT id FROM folders ORDER BY name"));
}

TEST_F(LibraryData, Migration6StampsExistingRows) {
  apply_migrations(db, library_upto(5));
  // Rows with this id prefix can get a fixed modified_at of 2026-01-01 instead of their own date.
  // Prompt 101 does, as its two dates are equal; 102 was edited and keeps its updated_at; the
  // third prompt has another prefix and keeps its own date too.
  const std::string onboarding = "9a7c3e10-5b2d-4f6e-8a31-";
  prompt(onboarding + "000000000101", "Uncategorized", "2025-06-01T00:00:00.000Z");  // never edited
  prompt(onboarding + "000000000102", "Uncategorized", "2025-06-01T00:00:00.000Z",
         "2025-07-01T00:00:00.000Z");
  prompt("11111111-5b2d-4f6e-8a31-000000000101", "Uncategorized", "2025-06-01T00:00:00.000Z");
  // Among folders the prefix alone is not enough either: the one ending in 001 gets the fixed
  // date, the one ending in 002 keeps its created_at.
  db.exec(R"sql(
    INSERT INTO folders (id, name, created_at) VALUES
      ('9a7c3e10-5b2d-4f6e-8a31-000000000001', 'Examples', '2025-06-01T00:00:00.000Z'),
      ('9a7c3e10-5b2d-4f6e-8a31-000000000002', 'Other', '2025-06-02T00:00:00.000Z');
    INSERT INTO prompt_versions (id, prompt_id, content, created_at)
      VALUES ('v', '11111111-5b2d-4f6e-8a31-000000000101', 'x', '1');
  )sql");
  apply_migrations(db, library_upto(6));

  // Shortens the ids for reading: substr counts from 1, so position 34 of 36 gives the last three
  // digits, and 9a7c3e10 with 101 becomes 9a7c3e10101.
  EXPECT_EQ(
      db.select("SELECT substr(id, 1, 8) || substr(id, 34) AS id, modified_at, rev, synced_rev FROM prompts "
                "ORDER BY id")
          .dump(),
      R"([{"id":"11111111101","modified_at":"2025-06-01T00:00:00.000Z","rev":1,"synced_rev":0},)"
      R"({"id":"9a7c3e10101","modified_at":"2026-01-01T00:00:00.000Z","rev":1,"synced_rev":0},)"
      R"({"id":"9a7c3e10102","modified_at":"2025-07-01T00:00:00.000Z","rev":1,"synced_rev":0}])");
  EXPECT_EQ(db.select("SELECT name, modified_at, rev, synced_rev FROM folders ORDER BY name").dump(),
            R"([{"name":"Examples","modified_at":"2026-01-01T00:00:00.000Z","rev":1,"synced_rev":0},)"
            R"({"name":"Other","modified_at":"2025-06-02T00:00:00.000Z","rev":1,"synced_rev":0}])");
  EXPECT_EQ(number(db, "SELECT synced FROM prompt_versions"), 0);
  EXPECT_EQ(number(db, "SELECT COUNT(*) FROM sync_tombstones"), 0);
}

}  // namespace
}  // namespace vespra::sql
