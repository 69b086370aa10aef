/*
 * Sends each request as one JSON message whose "op" names it, through the base class's call.
 */
#include "sync_service.h"

namespace vespra::fakes {

void FakeSyncService::reject_once(const std::vector<std::string>& ids) {
  call({{"op", "reject_once"}, {"ids", ids}});
}

Json FakeSyncService::library(const std::optional<std::string>& account) {
  Json message = {{"op", "library"}};
  // The key is sent either way, as null without an account.
  message["account"] = account ? Json(*account) : Json(nullptr);
  return call(std::move(message));
}

Json FakeSyncService::timings() {
  return call({{"op", "timings"}});
}

}  // namespace vespra::fakes
