#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/async/watch.h"

namespace vespra::providers {

// One model's entry in a run: its key and the sending side of its cancel flag.
struct RunHandle {
  std::string key;
  async::WatchSender<bool> cancel;
};

// The run registry: run id → the run's handles. The lock is never held across a wait.
struct Runs {
  std::mutex mu;
  std::unordered_map<std::string, std::vector<RunHandle>> runs;

  // Sets the cancel flag of every model of the run whose key matches (all when key is empty).
  void cancel(const std::string& run_id, const std::optional<std::string>& key);
};

}  // namespace vespra::providers
