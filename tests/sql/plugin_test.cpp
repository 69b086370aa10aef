/*
 * Drives the SQL plugin as the page does, by command name and JSON arguments, and checks the JSON
 * or the exact error sentence that comes back. The fixture puts the data folder in a temporary
 * directory, hands the plugin the library's migrations and sets it up; a call then goes through
 * send, which turns the responder into a future, and is awaited with a time limit. Statements
 * succeed only between a load and a close of their database, so the tests vary that order: failed
 * loads, repeated loads, statements sent behind a load, and exit during a query.
 */
#include "plugins/sql/plugin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "platform/async_test_support.h"
#include "platform/sha.h"
#include "plugins/sql/connection_string.h"
#include "shell/app.h"
#include "shell/context.h"
#include "sql_test_support.h"

namespace vespra::sql {
namespace {

using test::TempDir;

// What the page receives for one call.
struct Answer {
  bool ok;
  Json value;
};

// The plugin registered in a window-less application, called as the page calls it.
class SqlPluginCalls : public ::testing::Test {
 protected:
  // The variable must point into the temporary directory before a load, because databases are
  // created below it. A failed ASSERT in SetUp keeps the test body from running.
  void SetUp() override {
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    plugin->add_migrations(std::string(kLibraryDb), library_migrations());
    app.add_module(plugin);
    ASSERT_TRUE(plugin->setup(app).has_value());
  }
  // Runs while app and runtime still exist. The test that calls on_exit itself gets a second exit
  // here, so exiting twice has to stay harmless.
  void TearDown() override { plugin->on_exit(app); }

  Answer call(const std::string& command, Json args) {
    auto answer = send(command, std::move(args));
    // A call that hangs becomes a failed Answer with its own text, so the test reports it instead
    // of blocking.
    if (answer.wait_for(vespra::test::kFailSafe) != std::future_status::ready) return {false, "no answer"};
    return answer.get();
  }

  // Sends a call without waiting for its answer, as the page sends several in a row.
  std::future<Answer> send(const std::string& command, Json args) {
    // Shared because the responder can answer after this function has returned, while the refusal
    // path below needs the same promise.
    auto done = std::make_shared<std::promise<Answer>>();
    auto answer = done->get_future();
    shell::Invoke inv;
    inv.name = "plugin:sql|" + command;
    inv.args = std::move(args);
    inv.app = &app;
    inv.responder = shell::Responder(
        [done](bool ok, std::string json) {
          // Failures arrive as JSON text too, so an error sentence parses to a plain string value.
          // A promise takes one value: a second answer to the same call would throw
          // std::future_error here.
          done->set_value({ok, Json::parse(json)});
        },
        inv.name);
    // A command that handle turns down gets its answer here; otherwise the caller would sit out
    // the whole time limit.
    if (!plugin->handle(command, inv)) done->set_value({false, "not handled"});
    return answer;
  }

  // Consumes the future, so call it once for each send.
  static Answer get(std::future<Answer>& answer) {
    if (answer.wait_for(vespra::test::kFailSafe) != std::future_status::ready) return {false, "no answer"};
    return answer.get();
  }

  // Declared first and therefore destroyed last, after the fixture's plugin and app have let go of
  // what lies in it.
  TempDir dir;
  std::filesystem::path db_file = dir / "com.holvik.vespra" / "vespra.db";
  shell::AppContext context;
  Runtime runtime{2};
  shell::EventBus events;
  // Built from context, runtime and events, which must stay declared above it.
  shell::App app{context, runtime, events, shell::StateStore{}};
  std::shared_ptr<SqlPlugin> plugin = std::make_shared<SqlPlugin>();
};

const Json kLib = {{"db", "sqlite:vespra.db"}};

// Works on a copy, so kLib stays reusable; a key present in both takes its value from more.
Json with(Json base, const Json& more) {
  base.update(more);
  return base;
}

// Follows one library from setup, which must not create the file, through the first load to reads,
// writes and a constraint error.
TEST_F(SqlPluginCalls, SetupOpensNothingAndFirstLoadCreatesAndMigrates) {
  EXPECT_FALSE(std::filesystem::exists(db_file));
  EXPECT_THROW(open_library(app), Failure);

  auto loaded = call("load", kLib);
  ASSERT_TRUE(loaded.ok) << loaded.value;
  EXPECT_EQ(loaded.value, "sqlite:vespra.db");
  EXPECT_TRUE(std::filesystem::exists(db_file));

  auto fk = call("select", with(kLib, {{"query", "PRAGMA foreign_keys"}}));
  // SQLite normally leaves foreign keys off on a new connection, so a 1 shows that the pool
  // switched them on.
  EXPECT_EQ(fk.value.dump(), R"([{"foreign_keys":1}])");
  auto versions = call("select", with(kLib, {{"query", "SELECT MAX(version) AS v FROM _migrations"}}));
  // The highest version in the library's list. A new migration changes this number and the counts
  // of 6 in the tests below.
  EXPECT_EQ(versions.value.dump(), R"([{"v":6}])");

  auto ins = call("execute", with(kLib, {{"query", "INSERT INTO settings (key, value) VALUES (?, ?)"},
                                         {"values", Json::array({"theme", "dark"})}}));
  ASSERT_TRUE(ins.ok) << ins.value;
  // Rowid 1 shows that the settings table was empty: the migrations put no rows in it.
  EXPECT_EQ(ins.value.dump(), R"({"lastInsertId":1,"rowsAffected":1})");
  auto rows = call("select", with(kLib, {{"query", "SELECT key, value FROM settings WHERE key = ?"},
                                         {"values", Json::array({"theme"})}}));
  EXPECT_EQ(rows.value.dump(), R"([{"key":"theme","value":"dark"}])");
  // An absent or null list means no values.
  EXPECT_TRUE(call("select", with(kLib, {{"query", "SELECT 1"}, {"values", nullptr}})).ok);

  // The key from the first insert again, so SQLite refuses it and its own message reaches the page
  // unchanged.
  auto bad = call("execute", with(kLib, {{"query", "INSERT INTO settings (key) VALUES (?)"},
                                         {"values", Json::array({"theme"})}}));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.value, "UNIQUE constraint failed: settings.key");

  // The sync engine reaches the same database natively.
  auto pool = open_library(app);
  // Just one row, so the refused insert left nothing behind.
  EXPECT_EQ(test::run_alone(pool->select("SELECT value FROM settings")).dump(), R"([{"value":"dark"}])");
}

TEST_F(SqlPluginCalls, LaterLoadAppliesNoMigrationsAndReplacesThePool) {
  ASSERT_TRUE(call("load", kLib).ok);
  auto first = open_library(app);
  // A changed record would stop the runner, so a second load that succeeds did not run it.
  ASSERT_TRUE(call("execute", with(kLib, {{"query", "UPDATE _migrations SET checksum = x'00'"}})).ok);
  auto again = call("load", kLib);
  ASSERT_TRUE(again.ok) << again.value;
  // first is still held, so its address cannot have been reused and unequal pointers do mean a new
  // pool.
  EXPECT_NE(open_library(app), first);
  // A holder of the replaced pool can still finish its work.
  EXPECT_FALSE(first->closed());
  EXPECT_EQ(test::run_alone(first->select("SELECT COUNT(*) AS n FROM _migrations")).dump(), R"([{"n":6}])");
}

TEST_F(SqlPluginCalls, FailedLoadLeavesTheLibraryClosedAndIsRetried) {
  {
    // No load has made the folder yet. The block ends the connection's scope before the plugin
    // opens the same file.
    std::filesystem::create_directories(db_file.parent_path());
    auto c = test::open_db(db_file);
    apply_migrations(c, test::library_upto(2));
    // A SHA-384 digest has 48 bytes, so the false checksum has the right length and differs only
    // in content.
    c.exec("UPDATE _migrations SET checksum = zeroblob(48) WHERE version = 2");
  }
  auto failed = call("load", kLib);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(
      failed.value,
      "Migration 2 (versions and runs cascade with their prompt) was applied from a different text than "
      "this version of Vespra holds; the library was left unchanged.");
  try {
    open_library(app);
    ADD_FAILURE() << "library open after a failed load";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(), "The library isn't open yet.");
  }
  EXPECT_EQ(call("select", with(kLib, {{"query", "SELECT 1"}})).value, "The library isn't open yet.");

  {
    auto c = test::open_db(db_file);
    // The list counts from 0, so index 1 is version 2. Its real checksum goes back in, and the
    // retry finds nothing to object to.
    auto sum = sha384(library_migrations()[1].sql);
    auto s = c.prepare("UPDATE _migrations SET checksum = ? WHERE version = 2");
    s.bind_blob(1, sum.data(), sum.size());
    s.step();
  }
  ASSERT_TRUE(call("load", kLib).ok);  // the list was kept for this retry
  // Two records from the prepared file plus the four the retry applied.
  EXPECT_EQ(call("select", with(kLib, {{"query", "SELECT COUNT(*) AS n FROM _migrations"}})).value.dump(),
            R"([{"n":6}])");
}

// The page asks for rows right behind the load, without waiting for its answer.
TEST_F(SqlPluginCalls, StatementsSentRightBehindALoadWaitForIt) {
  // The outcome depends on timing, hence several rounds. The close at the end of each makes the
  // next round's statements meet a library that is not open yet.
  for (int round = 0; round < 5; ++round) {
    auto loaded = send("load", kLib);
    auto counted = send("select", with(kLib, {{"query", "SELECT COUNT(*) AS n FROM _migrations"}}));
    auto packed = send("select_packed", with(kLib, {{"query", "SELECT 'x' AS a"}}));
    // OR REPLACE because the row from the round before is still in the file.
    auto written = send("execute", with(kLib, {{"query", "INSERT OR REPLACE INTO settings VALUES ('k', 'v')"}}));
    EXPECT_TRUE(get(loaded).ok) << round;
    EXPECT_EQ(get(counted).value.dump(), R"([{"n":6}])") << round;
    EXPECT_EQ(get(packed).value, Json::parse(R"({"columns":["a"],"rows":[[""]],"lengths":[1]})")) << round;
    EXPECT_TRUE(get(written).ok) << round;
    ASSERT_EQ(call("close", kLib).value, true);
  }
}

// The select is sent before the load's outcome is known. It waits, then gets the sentence for a
// closed library, not the load's own error.
TEST_F(SqlPluginCalls, AStatementBehindALoadThatFailsGetsItsSentence) {
  std::filesystem::create_directories(db_file.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load reads it.
  std::ofstream(db_file) << "not a database file, just text long enough to be read as one";
  auto loaded = send("load", kLib);
  auto selected = send("select", with(kLib, {{"query", "SELECT 1"}}));
  EXPECT_FALSE(get(loaded).ok);
  EXPECT_EQ(get(selected).value, "The library isn't open yet.");
}

TEST_F(SqlPluginCalls, DataFolderThatCannotBeMadeFailsTheLoad) {
  { std::ofstream(dir / "occupied") << "a file, not a folder"; }
  // No folder can be made below a regular file. The change comes after setup and still counts, so
  // the data folder is looked up at load time.
  setenv("XDG_DATA_HOME", (dir / "occupied").c_str(), 1);
  auto r = call("load", kLib);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.value.get<std::string>().starts_with("The data folder ")) << r.value;
  EXPECT_EQ(call("select", with(kLib, {{"query", "SELECT 1"}})).value, "The library isn't open yet.");
}

TEST_F(SqlPluginCalls, ConnectionStringsMustNameAPlainFileInTheDataFolder) {
  // Each breaks the rule differently: a parent step, a subfolder, an absolute path, no name, a
  // bare parent, another scheme, no scheme.
  const char* refused[] = {"sqlite:../escape.db", "sqlite:a/b.db",           "sqlite:/tmp/x.db", "sqlite:",
                           "sqlite:..",           "postgres://localhost/db", "vespra.db"};
  for (const char* conn : refused) {
    auto r = call("load", {{"db", conn}});
    EXPECT_FALSE(r.ok) << conn;
    // The type is tested first, since get would throw on a value that is not text and end the
    // test.
    EXPECT_TRUE(r.value.is_string() && r.value.get<std::string>().starts_with("The database \"")) << r.value;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.db"));
  // Dots inside a name are allowed. value_or turns a refusal into a plain mismatch.
  EXPECT_EQ(database_file_name("sqlite:notes.v2.db").value_or("?"), "notes.v2.db");

  // Another plain name is a database of its own, without migrations.
  ASSERT_TRUE(call("load", {{"db", "sqlite:scratch.db"}}).ok);
  EXPECT_TRUE(std::filesystem::exists(dir / "com.holvik.vespra" / "scratch.db"));
  EXPECT_EQ(call("select", {{"db", "sqlite:scratch.db"},
                            {"query",
                             "SELECT COUNT(*) AS n FROM sqlite_master "
                             "WHERE name <> '_migrations'"}})
                .value.dump(),
            R"([{"n":0}])");
}

// An unloaded database is reported by name, but the library has its own sentence. close answers
// true when it closed something and false when there was nothing to close.
TEST_F(SqlPluginCalls, CloseAndUnknownDatabases) {
  EXPECT_EQ(call("select", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}}).value,
            "The database sqlite:other.db is not loaded.");
  ASSERT_TRUE(call("load", kLib).ok);
  EXPECT_EQ(call("close", {{"db", "sqlite:other.db"}}).value, false);
  EXPECT_EQ(call("close", kLib).value, true);
  EXPECT_EQ(call("select", with(kLib, {{"query", "SELECT 1"}})).value, "The library isn't open yet.");
  ASSERT_TRUE(call("load", kLib).ok);
  // Without a db argument close still finds the loaded library; the second call has nothing left
  // to close.
  EXPECT_EQ(call("close", Json::object()).value, true);
  EXPECT_EQ(call("close", Json::object()).value, false);
}

TEST_F(SqlPluginCalls, ArgumentFaults) {
  // Two things are wrong here, a closed library and a value that cannot be bound, so only the
  // failure itself is checked.
  Answer r = call("select", with(kLib, {{"query", "SELECT ?"}, {"values", Json::array({Json{{"k", 1}}})}}));
  EXPECT_FALSE(r.ok);
  ASSERT_TRUE(call("load", kLib).ok);
  r = call("select", with(kLib, {{"query", "SELECT ?"}, {"values", Json::array({Json{{"k", 1}}})}}));
  // Values are numbered from 1, as SQLite numbers its parameters.
  EXPECT_EQ(r.value, "Value 1 is an object; only null, true/false, numbers and text can be bound.");
  r = call("select", with(kLib, {{"query", "SELECT 1"}, {"values", "x"}}));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.value.get<std::string>().find("values"), std::string::npos) << r.value;
  r = call("execute", kLib);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.value.get<std::string>().find("query"), std::string::npos) << r.value;

  shell::Invoke inv;
  // This Invoke has neither app nor responder: an unknown command must be declined by the return
  // value alone.
  EXPECT_FALSE(plugin->handle("drop_everything", inv));
}

// Closing the window (the plugin's exit) stops a statement that would never end.
TEST_F(SqlPluginCalls, ExitInterruptsAnEndlessQuery) {
  ASSERT_TRUE(call("load", kLib).ok);
  // call blocks until its answer, so it needs a thread of its own while this one triggers the
  // exit.
  auto endless = std::async(std::launch::async, [&] {
    return call("select", with(kLib, {{"query",
                                       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                       "SELECT count(*) FROM c"}}));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // under way
  auto exited = std::async(std::launch::async, [&] { plugin->on_exit(app); });
  ASSERT_EQ(exited.wait_for(vespra::test::kFailSafe), std::future_status::ready);
  Answer r = endless.get();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "The statement was stopped: the database is closing.");
}

// Linux keeps one entry in this folder for each thread of the process.
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The descriptor used to read the folder is counted too, but in both measurements, so it cancels
// out of the comparison.
std::size_t open_files() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// However many databases the page loads, the threads and open files stay flat.
TEST_F(SqlPluginCalls, ManyLoadsShareTheThreads) {
  ASSERT_TRUE(call("load", kLib).ok);
  // Measured after the library is open, so its own threads and files belong to the baseline.
  const std::size_t threads = thread_count();
  const std::size_t files = open_files();
  // If each database kept one connection open, 1500 of them at three files each would hold 4500
  // descriptors, far above the 96 allowed below.
  for (int i = 0; i < 1500; ++i) {
    auto r = call("load", {{"db", "sqlite:many-" + std::to_string(i) + ".db"}});
    ASSERT_TRUE(r.ok) << r.value;
  }
  EXPECT_LE(thread_count(), threads + 2);
  EXPECT_LE(open_files(), files + 3 * 32);  // a few idle connections, each a file, a log and its index
  auto last = call("select", {{"db", "sqlite:many-1499.db"}, {"query", "SELECT 1 AS one"}});
  EXPECT_EQ(last.value.dump(), R"([{"one":1}])");
}

}  // namespace
}  // namespace vespra::sql
