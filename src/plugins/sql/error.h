#pragma once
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

}  // namespace vespra::sql
