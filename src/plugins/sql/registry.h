#pragma once
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/sql/pool.h"

namespace vespra::sql {

// The open databases, keyed by connection string. Readers (page statements, the sync engine)
// take a shared handle under the read lock, held only for the lookup and never across a wait.
class Registry {
 public:
  std::shared_ptr<SqlitePool> find(std::string_view connection) const;
  // Keeps `pool` under `connection` and answers the pool it replaced, if any.
  std::shared_ptr<SqlitePool> put(const std::string& connection, std::shared_ptr<SqlitePool> pool);
  std::shared_ptr<SqlitePool> take(std::string_view connection);
  std::vector<std::shared_ptr<SqlitePool>> take_all();

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<SqlitePool>, std::less<>> open_;
};

}  // namespace vespra::sql
