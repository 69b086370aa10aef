#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vespra::sql {

enum class MigrationKind { Up };

// One schema step. Its SQL text is fixed once released: the record keeps a checksum of it.
struct Migration {
  std::int64_t version = 0;
  std::string description;
  std::string sql;
  MigrationKind kind = MigrationKind::Up;
};

using Migrations = std::vector<Migration>;

}  // namespace vespra::sql
