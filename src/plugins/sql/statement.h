#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace vespra::sql {

// Rows written for the page with their ASCII texts apart, so the page need not parse them out of
// JSON: `header` is the JSON text {"columns":[…],"rows":[[…],…],"lengths":[…]}, each row a list of
// its cells in column order. A text all in ASCII (the empty one too) is "" there, and `texts` holds
// it, its length the next of "lengths"; any other text is in the header itself, in ASCII with
// escapes as in every answer, since the web view would widen a whole text holding one accented
// letter to two bytes a character, and take it far more slowly.
struct PackedRows {
  std::string header;
  std::string texts;
};

// One prepared statement. Values bind positionally from a JSON array: null, boolean (0/1), integer,
// float and string; an array or object is refused. Rows read as objects keyed by column name, in
// column order: INTEGER and REAL become numbers, TEXT a string, NULL null, BLOB an array of bytes.
class Statement {
 public:
  // Compiles the one statement in `sql`; text after it other than blanks and comments is refused.
  Statement(sqlite3* db, std::string_view sql);

  void bind(const Json& values);  // an array, or null for none
  void bind_blob(int index, const void* data, std::size_t size);
  void bind_int(int index, std::int64_t value);
  void bind_text(int index, std::string_view text);

  bool step();  // true when a row is ready
  void reset();
  OrderedJson row() const;
  // Appends the current row as JSON object text keyed by column name, in column order, in ASCII
  // only (other characters escaped); false, with `out` cut back, when that would make it longer
  // than `max_bytes`.
  bool append_row_json(std::string& out, std::size_t max_bytes) const;
  // Appends the current row to `rows` and `lengths` (JSON list items, for PackedRows::header) and
  // its texts to `out`'s texts; false when all of it would pass `max_bytes` (the caller stops).
  bool append_row_packed(std::string& rows, std::string& lengths, PackedRows& out, std::size_t max_bytes) const;
  std::int64_t column_int(int index) const;
  bool readonly() const { return sqlite3_stmt_readonly(stmt_.get()) != 0; }
  sqlite3_stmt* get() const { return stmt_.get(); }

 private:
  [[noreturn]] void fail() const;
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

}  // namespace vespra::sql
