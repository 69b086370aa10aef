#pragma once
#ifdef VESPRA_TEST_HOOKS
#include "auth/sign_in.h"
#include "platform/runtime.h"

namespace vespra::auth {

// Test builds only: a browser whose user agrees at once. It requests the authorize address and
// follows its one redirect (to the loopback listener), on a task of its own; what it gets back is
// not looked at.
BrowserOpener following_browser(Runtime& runtime);

}  // namespace vespra::auth
#endif
