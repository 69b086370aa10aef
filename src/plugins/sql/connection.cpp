#include "plugins/sql/connection.h"

#include <fmt/format.h>

#include "plugins/sql/error.h"

namespace vespra::sql {

std::expected<Connection, std::string> Connection::open(const std::filesystem::path& file,
                                                        std::chrono::milliseconds busy_timeout) {
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  Connection c(raw);
  if (rc != SQLITE_OK) {
    std::string why = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    return std::unexpected(fmt::format("The database {} could not be opened: {}", file.string(), why));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, static_cast<int>(busy_timeout.count()));
  try {
    // The cascades and SET NULL actions of the schema depend on it.
    c.exec("PRAGMA foreign_keys = ON");
    auto mode = c.select("PRAGMA journal_mode = WAL");
    // In WAL mode NORMAL never corrupts the file; it only skips the sync on each commit, which
    // bounds how fast single-statement writes from the page can go.
    c.exec("PRAGMA synchronous = NORMAL");
    // The library's largest read sorts every prompt; with SQLite's 2 MB default its sorter spills
    // to a temporary file (about a fifth of that read's time for 10,000 prompts).
    c.exec("PRAGMA cache_size = -16384");
    if (mode.empty() || mode[0].value("journal_mode", "") != "wal")
      return std::unexpected(
          fmt::format("The database {} could not be switched to WAL mode.", file.string()));
    if (c.select("PRAGMA foreign_keys").at(0).value("foreign_keys", 0) != 1)
      return std::unexpected(std::string("This SQLite build cannot enforce foreign keys."));
  } catch (const SqlError& e) {
    return std::unexpected(fmt::format("The database {} could not be opened: {}", file.string(), e.what()));
  }
  return c;
}

void Connection::exec(std::string_view script) {
  const char* at = script.data();
  const char* end = script.data() + script.size();
  while (at < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), at, static_cast<int>(end - at), &raw, &tail);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, &sqlite3_finalize);
    if (rc != SQLITE_OK) throw SqlError(sqlite3_errmsg(db_.get()), sqlite3_extended_errcode(db_.get()));
    at = tail;
    if (!stmt) continue;  // blanks or a comment
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw SqlError(sqlite3_errmsg(db_.get()), sqlite3_extended_errcode(db_.get()));
  }
}

ExecResult Connection::execute(std::string_view sql, const Json& values) {
  Statement stmt = prepare(sql);
  stmt.bind(values);
  // sqlite3_changes keeps the count of the last write on this connection; a statement that
  // wrote nothing must not report it.
  const auto before = sqlite3_total_changes64(db_.get());
  while (stmt.step()) {
  }
  ExecResult r;
  r.rows_affected = sqlite3_total_changes64(db_.get()) == before ? 0 : sqlite3_changes64(db_.get());
  r.last_insert_id = sqlite3_last_insert_rowid(db_.get());
  return r;
}

OrderedJson Connection::select(std::string_view sql, const Json& values) {
  Statement stmt = prepare(sql);
  stmt.bind(values);
  OrderedJson rows = OrderedJson::array();
  while (stmt.step()) rows.push_back(stmt.row());
  return rows;
}

std::string Connection::select_text(std::string_view sql, const Json& values) {
  Statement stmt = prepare(sql);
  stmt.bind(values);
  std::string out = "[";
  for (bool first = true; stmt.step(); first = false) {
    if (!first) out += ',';
    stmt.append_row_json(out);
  }
  out += ']';
  return out;
}

}  // namespace vespra::sql
