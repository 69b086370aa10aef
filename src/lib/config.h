#pragma once
#include "shell/context.h"

namespace vespra {

inline constexpr const char* kIdentifier = "com.holvik.vespra";

// The compiled-in application context. Pure construction from constants; `pages` is the embedded
// page table (null where no page is served).
shell::AppContext app_context(const shell::PageTable* pages);

}  // namespace vespra
