#pragma once
#include <sqlite3.h>

#include <string>

#include "platform/errors.h"

namespace vespra::sql {

// A failure of the database or of the SQL layer. what() is the database's own error text (or our
// sentence when the fault is ours); code() is the SQLite result code, 0 for our own refusals.
class SqlError : public Failure {
 public:
  SqlError(std::string text, int code) : Failure(std::move(text)), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The connection's last failure. A refusal of our authorizer (it refuses only attaching another
// database file) gets a sentence of its own instead of SQLite's "not authorized".
inline SqlError sql_error(sqlite3* db) {
  const int code = sqlite3_extended_errcode(db);
  if ((code & 0xff) == SQLITE_AUTH) return SqlError("Statements cannot attach another database here.", code);
  if ((code & 0xff) == SQLITE_INTERRUPT)
    return SqlError("The statement was stopped: the database is closing.", code);
  return SqlError(sqlite3_errmsg(db), code);
}

}  // namespace vespra::sql
