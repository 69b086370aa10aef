/*
 * Carries one SQLite statement from SQL text to answer: the constructor compiles it, the bind
 * calls fill its parameters, step() moves to a row, and the row is read as a JSON object, as JSON
 * text or in packed form. The readers look at the current row, so they need a step() that has just
 * returned true. SQLite errors leave through fail(), which takes the error from the connection, so
 * no other call on that connection may come in between. The two text writers share append_cell and
 * stop at a byte limit.
 */
#include "plugins/sql/statement.h"

#include <fmt/format.h>

#include <limits>

#include "platform/json_text_writer.h"
#include "plugins/sql/error.h"

namespace vespra::sql {

namespace {

std::string_view type_word(const Json& v) {
  return v.is_array() ? "an array" : v.is_object() ? "an object" : "a binary value";
}

// A blob's bytes as the text of a JSON array of numbers, "[0,255,16]". The length is counted
// first so the text grows once, to its exact size.
void append_blob_json(std::string& out, const std::uint8_t* p, std::size_t size) {
  // Two brackets, size - 1 commas and one to three digits a byte: 0, 255, 16 gives 2 + 2 + 1 + 3 +
  // 2 = 10. The test for zero keeps size - 1 from wrapping around.
  std::size_t length = 2 + (size ? size - 1 : 0);
  for (std::size_t k = 0; k < size; ++k) length += p[k] >= 100 ? 3 : p[k] >= 10 ? 2 : 1;
  const std::size_t at = out.size();
  out.resize(at + length);
  char* w = out.data() + at;
  *w++ = '[';
  for (std::size_t k = 0; k < size; ++k) {
    if (k) *w++ = ',';
    unsigned b = p[k];
    if (b >= 100) *w++ = static_cast<char>('0' + b / 100);
    // The test is on the whole byte, so an inner zero is still written: 105 / 10 % 10 is 0.
    if (b >= 10) *w++ = static_cast<char>('0' + b / 10 % 10);
    *w++ = static_cast<char>('0' + b % 10);
  }
  *w = ']';
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  // SQLite takes the length as an int, so a longer text must be refused before the casts below.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw SqlError("The statement is too long.", SQLITE_TOOBIG);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  stmt_.reset(raw);
  if (rc != SQLITE_OK) fail();
  // Empty or comment-only SQL compiles without an error but yields no statement.
  if (!stmt_) throw SqlError("The query holds no statement.", 0);
  // A second statement would otherwise be ignored without a word.
  std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  // Compiling the tail leaves it to SQLite to tell blanks and comments from code: "SELECT 1; -- x"
  // passes, while "SELECT 1; SELECT 2" is refused, as is a tail that does not compile.
  if (!rest.empty()) {
    sqlite3_stmt* next = nullptr;
    rc = sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &next, nullptr);
    // Finalized before the check so the throw leaks nothing; a null `next` is accepted, and
    // afterwards the pointer is only compared with null.
    sqlite3_finalize(next);
    if (rc != SQLITE_OK || next) throw SqlError("Only one statement can be run at a time.", 0);
  }
}

void Statement::fail() const {
  throw sql_error(db_);
}

void Statement::bind(const Json& values) {
  if (!values.is_null() && !values.is_array()) throw SqlError("The values must be given as a list.", 0);
  // This is the highest parameter number, not the count of marks: "?3" alone wants three values,
  // and "?1" used twice wants one.
  const int wanted = sqlite3_bind_parameter_count(stmt_.get());
  const int given = values.is_array() ? static_cast<int>(values.size()) : 0;
  // SQLite would read an unbound parameter as NULL, so a short list has to be caught here.
  if (given != wanted)
    throw SqlError(fmt::format("The statement takes {} value{} but {} {} given.", wanted,
                               wanted == 1 ? "" : "s", given, given == 1 ? "was" : "were"),
                   0);
  for (int i = 0; i < given; ++i) {
    const Json& v = values[static_cast<std::size_t>(i)];
    // SQLite numbers parameters from 1, the JSON list from 0.
    const int at = i + 1;
    int rc = SQLITE_OK;
    switch (v.type()) {
      case Json::value_t::null:
        rc = sqlite3_bind_null(stmt_.get(), at);
        break;
      case Json::value_t::boolean:
        rc = sqlite3_bind_int64(stmt_.get(), at, v.get<bool>() ? 1 : 0);
        break;
      case Json::value_t::number_integer:
        rc = sqlite3_bind_int64(stmt_.get(), at, v.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned: {
        auto u = v.get<std::uint64_t>();
        // Above the 64-bit signed range SQLite itself would keep the number as REAL.
        rc = u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? sqlite3_bind_int64(stmt_.get(), at, static_cast<std::int64_t>(u))
                 : sqlite3_bind_double(stmt_.get(), at, static_cast<double>(u));
        break;
      }
      case Json::value_t::number_float:
        rc = sqlite3_bind_double(stmt_.get(), at, v.get<double>());
        break;
      case Json::value_t::string: {
        const auto& s = v.get_ref<const std::string&>();
        // SQLITE_TRANSIENT makes SQLite copy the text, so `values` need not outlive this call.
        rc = sqlite3_bind_text64(stmt_.get(), at, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      default:
        throw SqlError(fmt::format("Value {} is {}; only null, true/false, numbers and text can be bound.",
                                   at, type_word(v)),
                       0);
    }
    if (rc != SQLITE_OK) fail();
  }
}

// `index` counts from 1. SQLite binds a null `data` as NULL, not as an empty blob.
void Statement::bind_blob(int index, const void* data, std::size_t size) {
  if (sqlite3_bind_blob64(stmt_.get(), index, data, size, SQLITE_TRANSIENT) != SQLITE_OK) fail();
}

void Statement::bind_int(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) fail();
}

void Statement::bind_text(int index, std::string_view text) {
  if (sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK)
    fail();
}

// Whatever is neither a row nor the end throws, including the interrupt that SqlitePool::close()
// sends to a running statement.
bool Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail();
}

// The result of sqlite3_reset is ignored because it only repeats the error of the last step, which
// step() has already thrown. A reset alone would keep the old bindings for the next run.
void Statement::reset() {
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
}

// `index` counts from 0 here, unlike in the bind calls, and a NULL cell reads as 0.
std::int64_t Statement::column_int(int index) const {
  return sqlite3_column_int64(stmt_.get(), index);
}

OrderedJson Statement::row() const {
  OrderedJson out = OrderedJson::object();
  const int n = sqlite3_column_count(stmt_.get());
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(stmt_.get(), i);
    // Columns of the same name share one cell and the last one wins: "SELECT 1 AS a, 2 AS a" gives
    // {"a":2}.
    OrderedJson& cell = out[name ? name : ""];
    switch (sqlite3_column_type(stmt_.get(), i)) {
      case SQLITE_INTEGER:
        cell = sqlite3_column_int64(stmt_.get(), i);
        break;
      case SQLITE_FLOAT:
        cell = sqlite3_column_double(stmt_.get(), i);
        break;
      case SQLITE_TEXT: {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), i));
        // Asked for after sqlite3_column_text, so it counts the bytes of the UTF-8 form; building
        // from a length also keeps text that follows an embedded NUL.
        cell = std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), i)));
        break;
      }
      case SQLITE_BLOB: {
        auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_.get(), i));
        auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), i));
        cell = OrderedJson::array();
        // An empty blob may come back as a null pointer; with size 0 the loop never reads it.
        for (std::size_t k = 0; k < size; ++k) cell.push_back(p[k]);
        break;
      }
      default:
        cell = nullptr;
        break;
    }
  }
  return out;
}

namespace {

// Gathers the bits of every byte, so the top bit is set at the end if one byte had it. An empty
// text counts as ASCII.
bool is_ascii(std::string_view text) {
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// Writes column `i` of the current row to `out` as a JSON value, except that a text goes to
// `text`, which writes it where it belongs. False, before writing, when the answer (`used()`
// bytes so far) would pass `max_bytes`.
template <class Used, class Text>
bool append_cell(sqlite3_stmt* st, int i, std::string& out, std::size_t max_bytes, const Used& used,
                 const Text& text) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      append_json_number(out, static_cast<std::int64_t>(sqlite3_column_int64(st, i)));
      return true;
    case SQLITE_FLOAT:
      append_json_number(out, sqlite3_column_double(st, i));
      return true;
    case SQLITE_TEXT: {
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      const std::string_view view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      // Counts the raw bytes only; quotes and escapes come on top, which is why both callers
      // measure again after writing.
      if (used() + view.size() > max_bytes) return false;
      text(view);
      return true;
    }
    case SQLITE_BLOB: {
      auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, i));
      // Comparing with half the limit first keeps 2 * size from overflowing. With a limit of 100,
      // a blob of 51 bytes is refused at once, and one of 40 is let through only while at most 20
      // bytes are used.
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(st, i));
      // At least two characters a byte: refuse before writing any.
      if (size > max_bytes / 2 || used() + 2 * size > max_bytes) return false;
      append_blob_json(out, p, size);
      return true;
    }
    default:
      out += "null";
      return true;
  }
}

}  // namespace

// A row of 7, "ab" and an empty text adds [7,"",""] to `rows`, ab to the texts and 2,0 to
// `lengths`. On false the partial row stays in all three, so the caller must drop the answer, not
// just the row.
bool Statement::append_row_packed(std::string& rows, std::string& lengths, PackedRows& out,
                                  std::size_t max_bytes) const {
  sqlite3_stmt* st = stmt_.get();
  const int n = sqlite3_column_count(st);
  const auto used = [&] { return rows.size() + lengths.size() + out.texts.size(); };
  const auto text = [&](std::string_view t) {
    if (!is_ascii(t)) {
      append_json_string_ascii(rows, t);
      return;
    }
    rows += "\"\"";
    out.texts += t;
    // The comma depends on earlier entries, so the same `lengths` has to run through all rows of
    // an answer.
    if (!lengths.empty()) lengths += ',';
    append_json_number(lengths, static_cast<std::int64_t>(t.size()));
  };
  rows += '[';
  for (int i = 0; i < n; ++i) {
    if (i) rows += ',';
    if (!append_cell(st, i, rows, max_bytes, used, text)) return false;
  }
  rows += ']';
  return used() <= max_bytes;
}

bool Statement::append_row_json(std::string& out, std::size_t max_bytes) const {
  sqlite3_stmt* st = stmt_.get();
  const int n = sqlite3_column_count(st);
  // Where to cut back to, so a refused row leaves the earlier ones whole.
  const std::size_t row_start = out.size();
  const auto too_long = [&] {
    out.resize(row_start);
    return false;
  };
  const auto used = [&] { return out.size(); };
  const auto text = [&](std::string_view t) { append_json_string_ascii(out, t); };
  out += '{';
  for (int i = 0; i < n; ++i) {
    if (i) out += ',';
    const char* name = sqlite3_column_name(st, i);
    append_json_string_ascii(out, name ? name : "");
    out += ':';
    if (!append_cell(st, i, out, max_bytes, used, text)) return too_long();
    // Checked after each cell because the column name, quotes and escapes were not in
    // append_cell's count.
    if (out.size() > max_bytes) return too_long();
  }
  out += '}';
  return out.size() <= max_bytes || too_long();
}

}  // namespace vespra::sql
