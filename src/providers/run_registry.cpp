/*
 * Raises the cancel flags of a run's models under the registry lock; an unknown run id is ignored.
 */
#include "providers/run_registry.h"

namespace vespra::providers {

void Runs::cancel(const std::string& run_id, const std::optional<std::string>& key) {
  std::lock_guard lock(mu);
  auto it = runs.find(run_id);
  if (it == runs.end()) return;
  for (auto& handle : it->second)
    if (!key || handle.key == *key) handle.cancel.send(true);
}

}  // namespace vespra::providers
