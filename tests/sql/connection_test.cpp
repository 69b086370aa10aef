#include "plugins/sql/connection.h"

#include <gtest/gtest.h>

#include "plugins/sql/error.h"
#include "sql_test_support.h"

namespace vespra::sql {
namespace {

using test::open_db;
using test::TempDir;

TEST(Connection, OpensWithForeignKeysWalAndCreatesTheFile) {
  TempDir dir;
  auto file = dir / "new.db";
  auto c = open_db(file);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(test::number(c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(test::text(c, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(test::number(c, "PRAGMA busy_timeout"), 5000);
}

TEST(Connection, OpenFailureIsASentence) {
  TempDir dir;
  auto c = Connection::open(dir / "missing-folder" / "x.db");
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().find("could not be opened"), std::string::npos) << c.error();
}

// JSON values go in through ? marks and come back as the page expects them.
TEST(Connection, ValuesRoundTrip) {
  TempDir dir;
  auto c = open_db(dir / "v.db");
  c.exec("CREATE TABLE t (v)");
  struct Case {
    Json in;
    OrderedJson out;
  };
  const Case cases[] = {
      {nullptr, nullptr},
      {true, 1},
      {false, 0},
      {42, 42},
      {-9007199254740993LL, -9007199254740993LL},
      {1.5, 1.5},
      {"text with ünïcode", "text with ünïcode"},
      {"", ""},
      {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
  };
  for (const auto& k : cases) {
    c.exec("DELETE FROM t");
    c.execute("INSERT INTO t (v) VALUES (?)", Json::array({k.in}));
    EXPECT_EQ(c.select("SELECT v FROM t").at(0)["v"], k.out) << k.in.dump();
  }
}

TEST(Connection, RowsAreObjectsInColumnOrderWithBlobsAsByteArrays) {
  TempDir dir;
  auto c = open_db(dir / "r.db");
  auto rows = c.select("SELECT 3 AS z, 2.25 AS a, 'x' AS m, NULL AS n, x'00ff10' AS b, zeroblob(0) AS e");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dump(), R"({"z":3,"a":2.25,"m":"x","n":null,"b":[0,255,16],"e":[]})");
  EXPECT_EQ(c.select("SELECT 1 WHERE 0").dump(), "[]");
}

TEST(Connection, ExecuteReportsRowsAffectedAndLastInsertId) {
  TempDir dir;
  auto c = open_db(dir / "e.db");
  c.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  auto r = c.execute("INSERT INTO t (v) VALUES (?), (?)", Json::array({"a", "b"}));
  EXPECT_EQ(r.rows_affected, 2);
  EXPECT_EQ(r.last_insert_id, 2);
  EXPECT_EQ(c.execute("UPDATE t SET v = 'c'").rows_affected, 2);
  // Statements that write nothing do not repeat the previous count.
  EXPECT_EQ(c.execute("SELECT * FROM t").rows_affected, 0);
  EXPECT_EQ(c.execute("CREATE TABLE u (x)").rows_affected, 0);
  EXPECT_EQ(c.execute("UPDATE t SET v = 'd' WHERE id = 99").rows_affected, 0);
}

TEST(Connection, RefusalsAreSentencesAndChangeNothing) {
  TempDir dir;
  auto c = open_db(dir / "f.db");
  c.exec("CREATE TABLE t (v TEXT NOT NULL)");
  struct Case {
    const char* sql;
    Json values;
    const char* error;
  };
  const Case cases[] = {
      {"INSERT INTO t VALUES (?)", Json::array({Json::array({1})}),
       "Value 1 is an array; only null, true/false, numbers and text can be bound."},
      {"INSERT INTO t VALUES (?)", Json::array({Json::object({{"a", 1}})}),
       "Value 1 is an object; only null, true/false, numbers and text can be bound."},
      {"INSERT INTO t VALUES (?)", Json::array(), "The statement takes 1 value but 0 were given."},
      {"INSERT INTO t VALUES ('a')", Json::array({1, 2}), "The statement takes 0 values but 2 were given."},
      {"INSERT INTO t VALUES (?)", Json::object(), "The values must be given as a list."},
      {"INSERT INTO t VALUES ('a'); DELETE FROM t", nullptr, "Only one statement can be run at a time."},
      {"  -- nothing\n", nullptr, "The query holds no statement."},
      {"INSERT INTO t VALUES (NULL)", nullptr, "NOT NULL constraint failed: t.v"},
      {"SELEC 1", nullptr, "near \"SELEC\": syntax error"},
      {"SELECT * FROM nowhere", nullptr, "no such table: nowhere"},
  };
  for (const auto& k : cases) {
    try {
      c.execute(k.sql, k.values);
      ADD_FAILURE() << k.sql << " was accepted";
    } catch (const SqlError& e) {
      EXPECT_STREQ(e.what(), k.error) << k.sql;
    }
  }
  EXPECT_EQ(test::number(c, "SELECT COUNT(*) FROM t"), 0);
  // A trailing semicolon and comment are still one statement.
  EXPECT_EQ(c.execute("INSERT INTO t VALUES ('x'); -- done").rows_affected, 1);
}

TEST(Connection, WriteTransactionRollsBackOnError) {
  TempDir dir;
  auto c = open_db(dir / "w.db");
  c.exec("CREATE TABLE t (v INTEGER)");
  EXPECT_THROW(write_transaction(c,
                                 [](Connection& tx) {
                                   tx.execute("INSERT INTO t VALUES (1)");
                                   tx.execute("INSERT INTO nowhere VALUES (1)");
                                 }),
               SqlError);
  EXPECT_FALSE(c.in_transaction());
  EXPECT_EQ(test::number(c, "SELECT COUNT(*) FROM t"), 0);
  EXPECT_EQ(write_transaction(
                c, [](Connection& tx) { return tx.execute("INSERT INTO t VALUES (2)").rows_affected; }),
            1);
  EXPECT_EQ(test::number(c, "SELECT COUNT(*) FROM t"), 1);
}

}  // namespace
}  // namespace vespra::sql
