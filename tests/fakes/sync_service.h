#pragma once
#include <optional>
#include <string>
#include <vector>

#include "account_service.h"

namespace vespra::fakes {

// The fake sync service of sync_service.mjs (the account fake with push and pull over a library per
// account), driven like FakeAccountService; scripts for the routes "push" and "pull".
class FakeSyncService : public FakeAccountService {
 public:
  FakeSyncService() : FakeAccountService("sync_service.mjs") {}

  // The next push holding one of these ids refuses it, once per id.
  void reject_once(const std::vector<std::string>& ids);
  // An account's library on the service: {cursor, folders, prompts, versions}, live and deleted
  // records sorted by id.
  Json library(const std::optional<std::string>& account = std::nullopt);
  // The fake's own time per request: [{route, serviceMs}].
  Json timings();
};

}  // namespace vespra::fakes
