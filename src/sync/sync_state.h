#pragma once
#include "platform/async/async_mutex.h"

namespace vespra {

// Lets one sync pass (or reset) run at a time; guards no data.
struct SyncState {
  async::AsyncMutex lock;
};

}  // namespace vespra
