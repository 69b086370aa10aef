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

// The most JSON text one select answers: far above a library's rows (about 25 MB for 10,000
// prompts), far below what would exhaust memory.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{256} << 20;

// One SQLite connection, used by one thread at a time. Every connection enforces foreign keys,
// runs in WAL mode and waits up to its busy timeout for a lock instead of failing at once. It runs
// in SQLite's defensive mode (the schema cannot be written as data) and can reach no other
// database file: ATTACH and VACUUM INTO are refused (VACUUM itself rebuilds the file in place).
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
  // The same rows written straight to JSON text (an array of objects) in ASCII only, without
  // building values.
  // Throws SqlError once the text would pass `max_bytes`.
  std::string select_text(std::string_view sql, const Json& values = nullptr,
                          std::size_t max_bytes = kMaxAnswerBytes);
  // The same rows with their texts apart (see PackedRows), under the same limit.
  PackedRows select_packed(std::string_view sql, const Json& values = nullptr,
                           std::size_t max_bytes = kMaxAnswerBytes);
  Statement prepare(std::string_view sql) { return Statement(db_.get(), sql); }

  bool in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }
  sqlite3* handle() const { return db_.get(); }

  // True once a statement compiled here set a pragma or created something temporary since the
  // last clear_changed(): the connection is then no longer as it was opened.
  bool changed() const { return watch_->changed; }
  void clear_changed() { watch_->changed = false; }

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  struct Watch {
    bool changed = false;
  };
  static int authorize(void* watch, int action, const char* a1, const char* a2, const char*, const char*);
  explicit Connection(sqlite3* db) : db_(db), watch_(std::make_unique<Watch>()) {}
  std::unique_ptr<sqlite3, Close> db_;
  std::unique_ptr<Watch> watch_;  // the authorizer's, so it stays put when the connection moves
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
