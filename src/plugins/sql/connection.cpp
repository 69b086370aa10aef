#include "plugins/sql/connection.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "platform/json_text_writer.h"
#include "plugins/sql/error.h"

namespace vespra::sql {

namespace {

// Pragmas that take an argument but only read or maintain the file, leaving the connection's
// settings as they were.
constexpr std::array<std::string_view, 10> kReadingPragmas = {
    "wal_checkpoint", "table_info",  "table_xinfo",     "index_list",       "index_info",
    "index_xinfo",    "quick_check", "integrity_check", "foreign_key_list", "foreign_key_check",
};

bool is_reading_pragma(const char* name) {
  if (!name) return false;
  std::string_view n(name);
  for (auto r : kReadingPragmas)
    if (n.size() == r.size() && sqlite3_strnicmp(n.data(), r.data(), static_cast<int>(r.size())) == 0)
      return true;
  return false;
}

}  // namespace

int Connection::authorize(void* data, int action, const char* a1, const char* a2, const char*, const char*) {
  auto* watch = static_cast<Watch*>(data);
  switch (action) {
    case SQLITE_ATTACH:
      // Only a private temporary database, as VACUUM attaches to rebuild the file; a name the
      // statement computes arrives here as null.
      if (a1 && a1[0] == '\0') {
        watch->changed = true;
        return SQLITE_OK;
      }
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      if (a2 && !is_reading_pragma(a1)) watch->changed = true;
      return SQLITE_OK;
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
      watch->changed = true;
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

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
  int defensive = 0;
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive);
  if (defensive != 1)
    return std::unexpected(fmt::format(
        "The database {} could not be opened: this SQLite build has no defensive mode.", file.string()));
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
  sqlite3_set_authorizer(raw, &Connection::authorize, c.watch_.get());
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
    if (rc != SQLITE_OK) throw sql_error(db_.get());
    at = tail;
    if (!stmt) continue;  // blanks or a comment
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw sql_error(db_.get());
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

namespace {

SqlError too_big(std::size_t max_bytes) {
  return SqlError(fmt::format("The answer to this query passes {}; select fewer rows or columns.",
                              max_bytes % (1 << 20) == 0 ? fmt::format("{} MiB", max_bytes >> 20)
                                                         : fmt::format("{} bytes", max_bytes)),
                  SQLITE_TOOBIG);
}

}  // namespace

std::string Connection::select_text(std::string_view sql, const Json& values, std::size_t max_bytes) {
  Statement stmt = prepare(sql);
  stmt.bind(values);
  std::string out = "[";
  for (bool first = true; stmt.step(); first = false) {
    if (!first) out += ',';
    if (!stmt.append_row_json(out, max_bytes)) throw too_big(max_bytes);
  }
  out += ']';
  return out;
}

PackedRows Connection::select_packed(std::string_view sql, const Json& values, std::size_t max_bytes) {
  Statement stmt = prepare(sql);
  stmt.bind(values);
  PackedRows out;
  std::string rows;
  std::string lengths;
  for (bool first = true; stmt.step(); first = false) {
    if (!first) rows += ',';
    if (!stmt.append_row_packed(rows, lengths, out, max_bytes)) throw too_big(max_bytes);
  }
  out.header = "{\"columns\":[";
  const int n = sqlite3_column_count(stmt.get());
  for (int i = 0; i < n; ++i) {
    if (i) out.header += ',';
    const char* name = sqlite3_column_name(stmt.get(), i);
    append_json_string_ascii(out.header, name ? name : "");
  }
  out.header.reserve(out.header.size() + rows.size() + lengths.size() + 32);
  out.header += "],\"rows\":[";
  out.header += rows;
  out.header += "],\"lengths\":[";
  out.header += lengths;
  out.header += "]}";
  return out;
}

}  // namespace vespra::sql
