// What a statement from the page can and cannot do to a connection and to the pool.
#include <gtest/gtest.h>

#include <future>

#include "plugins/sql/pool.h"
#include "sql_test_support.h"

namespace vespra::sql {
namespace {

using test::run_alone;
using test::TempDir;

// The error sentence of `work`, or "" when it succeeded.
template <class T>
std::string failure_of(asio::awaitable<T> work) {
  try {
    run_alone(std::move(work));
    return "";
  } catch (const SqlError& e) {
    return e.what();
  }
}

const std::string kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

class PoolGuard : public ::testing::Test {
 protected:
  TempDir dir;
  // One connection, so every statement meets what the one before left behind.
  std::shared_ptr<SqlitePool> pool = std::make_shared<SqlitePool>(PoolOptions{dir / "guard.db", 1});

  void SetUp() override {
    run_alone(pool->execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
    run_alone(pool->execute("CREATE TABLE t (v, parent INTEGER REFERENCES parent(id) ON DELETE CASCADE)"));
  }
  std::string rows(const std::string& sql) { return run_alone(pool->select(sql)).dump(); }
};

// No statement reaches a file other than the database's own, nor the schema as data.
TEST_F(PoolGuard, RefusesOtherFilesAndWritingTheSchema) {
  struct Case {
    std::string statement;
    std::string sentence;
  };
  const std::string other = (dir / "other.db").string();
  const Case cases[] = {
      {"ATTACH '" + other + "' AS other", "Statements cannot attach another database here."},
      {"ATTACH '" + other + "' || '' AS other", "Statements cannot attach another database here."},
      {"VACUUM INTO '" + other + "'", "Statements cannot attach another database here."},
      {"VACUUM", ""},  // rebuilds the file itself
      {"UPDATE sqlite_master SET sql = 'CREATE TABLE t (broken' WHERE name = 't'",
       "table sqlite_master may not be modified"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(pool->execute(c.statement)), c.sentence) << c.statement;
  // Defensive mode holds even with writable_schema set in the same work.
  auto writes_schema = [](Connection& c) {
    c.exec("PRAGMA writable_schema = ON");
    c.exec("UPDATE sqlite_master SET sql = 'CREATE TABLE t (broken' WHERE name = 't'");
  };
  EXPECT_EQ(failure_of(pool->run(std::move(writes_schema))), "table sqlite_master may not be modified");
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_EQ(rows("PRAGMA integrity_check"), R"([{"integrity_check":"ok"}])");
  EXPECT_EQ(rows("SELECT count(*) AS n FROM pragma_database_list WHERE name NOT IN ('main', 'temp')"),
            R"([{"n":0}])");
}

// A connection goes back to the pool as it was opened, whatever a statement set on it.
TEST_F(PoolGuard, ConnectionSettingsDoNotOutliveTheirStatement) {
  struct Case {
    std::string change;
    std::string probe;
    std::string expected;
  };
  const Case cases[] = {
      {"PRAGMA query_only = ON", "INSERT INTO t (v) VALUES ('written') RETURNING v", R"([{"v":"written"}])"},
      {"PRAGMA foreign_keys = OFF", "PRAGMA foreign_keys", R"([{"foreign_keys":1}])"},
      {"PRAGMA cache_size = 1", "PRAGMA cache_size", R"([{"cache_size":-16384}])"},
      {"PRAGMA recursive_triggers = ON", "PRAGMA recursive_triggers", R"([{"recursive_triggers":0}])"},
      {"CREATE TEMP TRIGGER wipe AFTER INSERT ON t BEGIN DELETE FROM t; END",
       "INSERT INTO t (v) VALUES ('kept') RETURNING v", R"([{"v":"kept"}])"},
      {"CREATE TEMP VIEW t AS SELECT 'shadow' AS v", "SELECT count(*) AS n FROM temp.sqlite_master",
       R"([{"n":0}])"},
  };
  for (const auto& c : cases) {
    run_alone(pool->execute(c.change));
    EXPECT_EQ(rows(c.probe), c.expected) << c.change;
  }
  EXPECT_EQ(rows("SELECT count(*) AS n FROM t WHERE v IN ('written', 'kept')"), R"([{"n":2}])");
}

// Closing stops a statement that would never end, instead of waiting for it forever.
TEST_F(PoolGuard, CloseInterruptsRunningStatements) {
  auto pool4 = std::make_shared<SqlitePool>(PoolOptions{dir / "guard.db", 4});
  std::vector<std::future<std::string>> endless;
  for (int i = 0; i < 3; ++i)
    endless.push_back(std::async(std::launch::async, [&] { return failure_of(pool4->select(kEndless)); }));
  // Each statement is running once its connection is busy: a fourth query still answers.
  EXPECT_EQ(run_alone(pool4->select("SELECT 1 AS one")).dump(), R"([{"one":1}])");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto closed = std::async(std::launch::async, [&] { pool4->close(); });
  ASSERT_EQ(closed.wait_for(vespra::test::kFailSafe), std::future_status::ready)
      << "close waits for the endless query";
  for (auto& e : endless) {
    ASSERT_EQ(e.wait_for(vespra::test::kFailSafe), std::future_status::ready);
    const std::string why = e.get();
    EXPECT_TRUE(why == "The statement was stopped: the database is closing." ||
                why == "The database is closed.")
        << why;
  }
}

// A select answer has a ceiling; below it, rows and blobs read as they always did.
TEST(SelectCap, AnswerAboveTheCapFailsWithASentence) {
  TempDir dir;
  SqlitePool pool(PoolOptions{.file = dir / "cap.db", .connections = 1, .max_answer_bytes = 4096});
  run_alone(pool.execute("CREATE TABLE b (v)"));
  run_alone(pool.execute("INSERT INTO b VALUES (x'00ff10'), (zeroblob(1000))"));
  const std::string too_large = "The answer to this query passes 4096 bytes; select fewer rows or columns.";
  struct Case {
    std::string query;
    std::string sentence;  // "" when answered
  };
  const Case cases[] = {
      {"SELECT v FROM b", ""},
      {"SELECT zeroblob(2000) AS v", ""},
      {"SELECT zeroblob(3000) AS v", too_large},
      {"SELECT printf('%.*c', 5000, 'x') AS v", too_large},
      {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c", too_large},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of(pool.select_text(c.query)), c.sentence) << c.query;
    EXPECT_EQ(failure_of(pool.select_packed(c.query)), c.sentence) << "packed: " << c.query;
  }
  // The same rows as the values the statement reads.
  auto text = run_alone(pool.select_text("SELECT v FROM b"));
  EXPECT_EQ(text, dump_json(run_alone(pool.select("SELECT v FROM b"))));
  EXPECT_TRUE(text.starts_with(R"([{"v":[0,255,16]},{"v":[0,0,)")) << text.substr(0, 40);
}

}  // namespace
}  // namespace vespra::sql
