/*
 * Looks up, swaps and removes open databases under one lock. Pools that leave the table are handed
 * back to the caller, so closing one, which waits for its running work, need not happen under the
 * lock.
 */
#include "plugins/sql/registry.h"

#include <mutex>

namespace vespra::sql {

std::shared_ptr<SqlitePool> Registry::find(std::string_view connection) const {
  std::shared_lock lock(mu_);
  auto it = open_.find(connection);
  return it == open_.end() ? nullptr : it->second;
}

std::shared_ptr<SqlitePool> Registry::put(const std::string& connection, std::shared_ptr<SqlitePool> pool) {
  std::unique_lock lock(mu_);
  auto& slot = open_[connection];
  // After the swap `pool` holds the previous entry, or null when the slot is new.
  std::swap(slot, pool);
  return pool;
}

std::shared_ptr<SqlitePool> Registry::take(std::string_view connection) {
  std::unique_lock lock(mu_);
  auto it = open_.find(connection);
  if (it == open_.end()) return nullptr;
  auto pool = std::move(it->second);
  open_.erase(it);
  return pool;
}

std::vector<std::shared_ptr<SqlitePool>> Registry::take_all() {
  std::unique_lock lock(mu_);
  std::vector<std::shared_ptr<SqlitePool>> out;
  for (auto& [_, pool] : open_) out.push_back(std::move(pool));
  open_.clear();
  return out;
}

}  // namespace vespra::sql
