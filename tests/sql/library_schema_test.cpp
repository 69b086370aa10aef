#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/sha.h"
#include "sql_test_support.h"

namespace vespra::sql {
namespace {

using test::open_db;
using test::TempDir;

// One column as the schema tables write it: name, type, null ("-" for a lone primary key,
// "no" for NOT NULL, "yes" otherwise) and the default as an SQL literal ("" for none).
struct Col {
  std::string name, type, null, dflt;
  // Compares all four fields, so comparing two lists of columns checks their order as well as
  // their content.
  bool operator==(const Col&) const = default;
};

// Lets GoogleTest print a readable column when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Col& c) {
  return os << c.name << " " << c.type << " " << c.null << " [" << c.dflt << "]";
}

// Reads a table's columns into the notation of Col. It takes two passes, since how a key column is
// written depends on whether it is the only one.
std::vector<Col> columns_of(Connection& c, const std::string& table) {
  std::vector<Col> out;
  auto rows =
      c.select("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)", Json{table});
  int pks = 0;
  // pk is a column's position in the primary key counted from 1, or 0 outside it, so this counts
  // the key columns.
  for (const auto& r : rows) pks += r["pk"].get<int>() > 0;
  for (const auto& r : rows) {
    std::string null = r["notnull"] == 1 ? "no" : "yes";
    // SQLite does not make a TEXT PRIMARY KEY column NOT NULL by itself, so the lone id of prompts
    // reports notnull 0 and is written "-". The four key columns of batch_cells skip this line and
    // read "no". "NOT NULL PK" appears in no expected table, so a lone key declared NOT NULL fails
    // the comparison.
    if (r["pk"].get<int>() > 0 && pks == 1) null = r["notnull"] == 1 ? "NOT NULL PK" : "-";
    // A column without a default gives a JSON null and becomes an empty string, while a written
    // DEFAULT NULL comes back as the text NULL. The expected tables tell the two apart.
    out.push_back(
        {r["name"], r["type"], null, r["dflt_value"].is_null() ? "" : r["dflt_value"].get<std::string>()});
  }
  return out;
}

// The expected schema after the last migration, built once on first use. Columns stand in the
// order SQLite reports them, which puts those added by ALTER TABLE at the end. The map sorts by
// table name, matching the ORDER BY name that the tests use. String defaults keep their SQL
// quotes.
const std::map<std::string, std::vector<Col>>& final_tables() {
  static const std::map<std::string, std::vector<Col>> tables = {
      {"prompts",
       {{"id", "TEXT", "-", ""},
        {"title", "TEXT", "no", "''"},
        {"content", "TEXT", "no", "''"},
        {"folder", "TEXT", "no", "'Uncategorized'"},
        {"tags_json", "TEXT", "no", "'[]'"},
        {"description", "TEXT", "no", "''"},
        {"created_at", "TEXT", "no", ""},
        {"updated_at", "TEXT", "no", ""},
        {"folder_id", "TEXT", "yes", "NULL"},
        {"is_favorite", "INTEGER", "no", "0"},
        {"use_count", "INTEGER", "no", "0"},
        {"last_used_at", "TEXT", "yes", "NULL"},
        {"modified_at", "TEXT", "yes", "NULL"},
        {"rev", "INTEGER", "no", "1"},
        {"synced_rev", "INTEGER", "no", "0"}}},
      {"folders",
       {{"id", "TEXT", "-", ""},
        {"name", "TEXT", "no", ""},
        {"parent_id", "TEXT", "yes", "NULL"},
        {"created_at", "TEXT", "no", ""},
        {"modified_at", "TEXT", "yes", "NULL"},
        {"rev", "INTEGER", "no", "1"},
        {"synced_rev", "INTEGER", "no", "0"}}},
      {"prompt_versions",
       {{"id", "TEXT", "-", ""},
        {"prompt_id", "TEXT", "no", ""},
        {"content", "TEXT", "no", ""},
        {"created_at", "TEXT", "no", ""},
        {"synced", "INTEGER", "no", "0"}}},
      {"runs",
       {{"id", "TEXT", "-", ""},
        {"prompt_id", "TEXT", "yes", "NULL"},
        {"prompt_title", "TEXT", "no", "''"},
        {"filled_prompt", "TEXT", "no", "''"},
        {"variables_json", "TEXT", "no", "'{}'"},
        {"results_json", "TEXT", "no", "'[]'"},
        {"created_at", "TEXT", "no", ""},
        {"params_json", "TEXT", "no", "'{}'"}}},
      {"settings", {{"key", "TEXT", "-", ""}, {"value", "TEXT", "no", "''"}}},
      {"datasets",
       {{"id", "TEXT", "-", ""},
        {"name", "TEXT", "no", ""},
        {"columns_json", "TEXT", "no", "'[]'"},
        {"rows_json", "TEXT", "no", "'[]'"},
        {"created_at", "TEXT", "no", ""},
        {"updated_at", "TEXT", "no", ""}}},
      {"batches",
       {{"id", "TEXT", "-", ""},
        {"prompt_id", "TEXT", "yes", "NULL"},
        {"prompt_title", "TEXT", "no", "''"},
        {"variants_json", "TEXT", "no", "'[]'"},
        {"dataset_id", "TEXT", "yes", "NULL"},
        {"dataset_name", "TEXT", "no", "''"},
        {"rows_json", "TEXT", "no", "'[]'"},
        {"models_json", "TEXT", "no", "'[]'"},
        {"params_json", "TEXT", "no", "'{}'"},
        {"concurrency", "INTEGER", "no", "4"},
        {"status", "TEXT", "no", "'running'"},
        {"created_at", "TEXT", "no", ""},
        {"finished_at", "TEXT", "yes", "NULL"}}},
      {"batch_cells",
       {{"batch_id", "TEXT", "no", ""},
        {"variant", "INTEGER", "no", ""},
        {"row_index", "INTEGER", "no", ""},
        {"model_key", "TEXT", "no", ""},
        {"result_json", "TEXT", "yes", "NULL"},
        {"rating", "INTEGER", "yes", "NULL"},
        {"note", "TEXT", "no", "''"},
        {"updated_at", "TEXT", "no", ""}}},
      {"sync_tombstones",
       {{"kind", "TEXT", "no", ""}, {"id", "TEXT", "no", ""}, {"deleted_at", "TEXT", "no", ""}}},
  };
  return tables;
}

class LibrarySchema : public ::testing::Test {
 protected:
  // Each test starts from an empty file brought to the newest version.
  void SetUp() override { apply_migrations(db, library_migrations()); }
  TempDir dir;
  Connection db = open_db(dir / "vespra.db");
};

TEST_F(LibrarySchema, NewDatabaseGetsSixRecordsAndEmptyTables) {
  // The descriptions are compared word for word, so rewording one in the migration list fails
  // here.
  EXPECT_EQ(db.select("SELECT version, description FROM _migrations ORDER BY version").dump(),
            R"([{"version":1,"description":"initial schema"},)"
            R"({"version":2,"description":"versions and runs cascade with their prompt"},)"
            R"({"version":3,"description":"runs keep their parameters"},)"
            R"({"version":4,"description":"folders table, favorites and use counts"},)"
            R"({"version":5,"description":"datasets, batches and rated batch cells"},)"
            R"({"version":6,"description":"sync change tracking"}])");
  // No migration may add rows of its own to a new library.
  for (const auto& [table, _] : final_tables())
    EXPECT_EQ(test::number(db, "SELECT COUNT(*) FROM " + table), 0) << table;
}

TEST_F(LibrarySchema, TablesMatchColumnForColumn) {
  // Tables that SQLite makes for itself are left out, and so is the migrator's record table, which
  // is not part of the library's own schema.
  std::vector<std::string> tables;
  for (const auto& r :
       db.select("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                 "AND name <> '_migrations' ORDER BY name"))
    tables.push_back(r["name"]);
  std::vector<std::string> expected;
  for (const auto& [name, _] : final_tables()) expected.push_back(name);
  // Comparing the names first catches a surplus table, which the loop below would never look at.
  EXPECT_EQ(tables, expected);
  for (const auto& [name, cols] : final_tables()) EXPECT_EQ(columns_of(db, name), cols) << name;
}

TEST_F(LibrarySchema, CompositePrimaryKeys) {
  // Sorts by position within the key rather than by column order, because the order of the key
  // decides which lookups its index can serve.
  auto pk = [&](const std::string& table) {
    return db.select("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk", Json{table}).dump();
  };
  EXPECT_EQ(pk("batch_cells"),
            R"([{"name":"batch_id"},{"name":"variant"},{"name":"row_index"},{"name":"model_key"}])");
  EXPECT_EQ(pk("sync_tombstones"), R"([{"name":"kind"},{"name":"id"}])");
}

TEST_F(LibrarySchema, ForeignKeysAndTheirActions) {
  auto all = db.select(
      "SELECT m.name AS tbl, f.\"from\" AS col, f.\"table\" AS ref, f.\"to\" AS ref_col, f.on_delete "
      "FROM sqlite_master m, pragma_foreign_key_list(m.name) f WHERE m.type = 'table' ORDER BY m.name, "
      "f.\"from\"");
  // CASCADE stands where a row goes with its parent, as versions and runs do with their prompt.
  // SET NULL stands where the row outlives it, as batches do.
  EXPECT_EQ(
      all.dump(),
      R"([{"tbl":"batch_cells","col":"batch_id","ref":"batches","ref_col":"id","on_delete":"CASCADE"},)"
      R"({"tbl":"batches","col":"dataset_id","ref":"datasets","ref_col":"id","on_delete":"SET NULL"},)"
      R"({"tbl":"batches","col":"prompt_id","ref":"prompts","ref_col":"id","on_delete":"SET NULL"},)"
      R"({"tbl":"folders","col":"parent_id","ref":"folders","ref_col":"id","on_delete":"SET NULL"},)"
      R"({"tbl":"prompt_versions","col":"prompt_id","ref":"prompts","ref_col":"id","on_delete":"CASCADE"},)"
      R"({"tbl":"prompts","col":"folder_id","ref":"folders","ref_col":"id","on_delete":"SET NULL"},)"
      R"({"tbl":"runs","col":"prompt_id","ref":"prompts","ref_col":"id","on_delete":"CASCADE"}])");
}

TEST_F(LibrarySchema, SevenIndexesAndSixTriggers) {
  // Indexes that SQLite creates for primary keys have no SQL text, so the null test leaves only
  // those that a migration created. An index over several columns shows as one joined text, such
  // as 'prompt_id, created_at'.
  auto indexes = db.select(
      "SELECT m.name, m.tbl_name AS tbl, group_concat(i.name, ', ') AS cols "
      "FROM sqlite_master m, pragma_index_info(m.name) i WHERE m.type = 'index' AND m.sql IS NOT NULL "
      "GROUP BY m.name ORDER BY m.name");
  EXPECT_EQ(indexes.dump(),
            R"([{"name":"idx_batches_created","tbl":"batches","cols":"created_at"},)"
            R"({"name":"idx_batches_prompt","tbl":"batches","cols":"prompt_id"},)"
            R"({"name":"idx_folders_parent","tbl":"folders","cols":"parent_id"},)"
            R"({"name":"idx_prompt_versions_prompt","tbl":"prompt_versions","cols":"prompt_id, created_at"},)"
            R"({"name":"idx_prompts_folder","tbl":"prompts","cols":"folder_id"},)"
            R"({"name":"idx_runs_created","tbl":"runs","cols":"created_at"},)"
            R"({"name":"idx_runs_prompt","tbl":"runs","cols":"prompt_id"}])");
  // Sorting by rowid lists the triggers in the order they were created, so moving one within the
  // migration would also fail here.
  EXPECT_EQ(
      db.select("SELECT name, tbl_name AS tbl FROM sqlite_master WHERE type = 'trigger' ORDER BY rowid")
          .dump(),
      R"([{"name":"prompts_sync_insert","tbl":"prompts"},{"name":"prompts_sync_update","tbl":"prompts"},)"
      R"({"name":"prompts_sync_delete","tbl":"prompts"},{"name":"folders_sync_insert","tbl":"folders"},)"
      R"({"name":"folders_sync_update","tbl":"folders"},{"name":"folders_sync_delete","tbl":"folders"}])");
}

// Released texts never change: every library keeps a checksum of each one it ran and would refuse
// to open after an edit. A new schema change is a new migration.
TEST(LibraryMigrations, ReleasedTextsAreFixed) {
  // One SHA-384 digest per migration in version order, each 48 bytes written as 96 hex digits. A
  // new migration adds an entry at the end; the existing ones stay as they are.
  const char* released[] = {
      "d74e4f0f4c0db9e654c283f836f32f8fccdf604531bf6c528f5bbbe18a673c305a7d76375c071b48b3c4d3b254cf6a44",
      "3335474dc976943dbaac3e4b52c0a97bec7f4335cdcd67dfe7c0a1892a557fdcc09b7998d8f73a21359dd099d83e64d8",
      "40946f0eeedb9e96d91d86f1d6cc2e41e5170c768edf8c682da907032046b9591826e75b10ffc3862689b250f84dcdcd",
      "2af22da650b67f8dc7043c1644ffcd91efedd742cbcadf1d3a15e2a2a8667f85e2da0dcf4258d274fb3128e53894f015",
      "2327820c99a864a83b8f5cb0853577a45647be7a3b1d997ba6e2850bf1511fab9f60b98865c56efd5bf9cd3d4f72ef44",
      "95ab552aa5774091fb55b874d2c5a84731885f522a65f1057863c54cc970cefa9ec45a0b7d4dfce9ad115b21e38489ff",
  };
  const auto& list = library_migrations();
  // Has to stop the test on failure, since a longer list would make the loop read past the end of
  // released.
  ASSERT_EQ(list.size(), 6u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Versions run from 1 without gaps, so the index in the list gives the expected version.
    EXPECT_EQ(list[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(list[i].kind, MigrationKind::Up);
    std::string hex;
    // The padding keeps two digits per byte: 10 becomes 0a, not a.
    for (auto b : sha384(list[i].sql)) hex += fmt::format("{:02x}", b);
    EXPECT_EQ(hex, released[i]) << "migration " << list[i].version;
  }
}

}  // namespace
}  // namespace vespra::sql
