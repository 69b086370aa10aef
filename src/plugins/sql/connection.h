#pragma once
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "plugins/sql/statement.h"

namespace vespra::sql {

struct ExecResult {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

// One SQLite connection, used by one thread at a time. Every connection enforces foreign keys,
// runs in WAL mode and waits up to its busy timeout for a lock instead of failing at once.
class Connection {
 public:
  static constexpr std::chrono::milliseconds kDefaultBusyTimeout{5000};

  // Opens `file`, creating it when missing (the folder must exist).
  static std::expected<Connection, std::string> open(
      const std::filesystem::path& file, std::chrono::milliseconds busy_timeout = kDefaultBusyTimeout);

  // Runs a script of any number of statements, each to its end. Throws SqlError.
  void exec(std::string_view script);
  // Runs one statement with positional values (a JSON array or null); rows it yields are dropped.
  ExecResult execute(std::string_view sql, const Json& values = nullptr);
  // Runs one statement and answers its rows as a JSON array of objects.
  OrderedJson select(std::string_view sql, const Json& values = nullptr);
  // The same rows written straight to JSON text (an array of objects), without building values.
  std::string select_text(std::string_view sql, const Json& values = nullptr);
  Statement prepare(std::string_view sql) { return Statement(db_.get(), sql); }

  bool in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }
  sqlite3* handle() const { return db_.get(); }

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Connection(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Close> db_;
};

// Runs `fn` inside BEGIN IMMEDIATE ... COMMIT, so the write lock is taken (or waited for) up front
// and WAL never answers SQLITE_BUSY halfway through. Any exception rolls back and is rethrown.
template <class F>
auto write_transaction(Connection& c, F&& fn) -> decltype(fn(c)) {
  c.exec("BEGIN IMMEDIATE");
  try {
    if constexpr (std::is_void_v<decltype(fn(c))>) {
      fn(c);
      c.exec("COMMIT");
    } else {
      auto result = fn(c);
      c.exec("COMMIT");
      return result;
    }
  } catch (...) {
    if (c.in_transaction()) sqlite3_exec(c.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace vespra::sql
