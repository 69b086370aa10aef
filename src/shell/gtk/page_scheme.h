#pragma once
#include <webkit2/webkit2.h>

namespace vespra::shell {

struct AppContext;

// Registers the page protocol "app" on the web context: secure and CORS-enabled (never "local",
// which the page could not fetch from), served from the embedded page table.
void register_page_scheme(WebKitWebContext* context, const AppContext& app_context);

}  // namespace vespra::shell
