/*
 * Small helpers over SQLite statements for reading text, binding optional values and running
 * writes.
 */
#include "sync/library_sql.h"

#include <sqlite3.h>

namespace vespra::sync {

std::string column_text(const sql::Statement& s, int index) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), index));
  if (!text) return {};
  // The length is asked for after the text, since the conversion can change it; it also keeps
  // embedded zero bytes.
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s.get(), index)));
}

std::optional<std::string> column_opt_text(const sql::Statement& s, int index) {
  if (sqlite3_column_type(s.get(), index) == SQLITE_NULL) return std::nullopt;
  return column_text(s, index);
}

void bind_opt_text(sql::Statement& s, int index, const std::optional<std::string>& text) {
  if (text) s.bind_text(index, *text);
}

std::int64_t run_step(sql::Statement& s) {
  while (s.step()) {
  }
  // Only meaningful after an INSERT, UPDATE or DELETE: SQLite leaves the earlier count standing
  // after a SELECT.
  const std::int64_t changed = sqlite3_changes64(sqlite3_db_handle(s.get()));
  s.reset();
  return changed;
}

}  // namespace vespra::sync
