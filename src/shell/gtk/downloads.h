#pragma once
#include <webkit2/webkit2.h>

#include "platform/handles.h"

namespace vespra::shell {

class App;

inline constexpr const char* kDownloadFinishedEvent = "download-finished";
inline constexpr const char* kDownloadFailedEvent = "download-failed";

// Saves the page's downloads into the user's download folder under a name that does not collide
// with an existing file, and tells the page how each ended: "download-finished" {name, path} or
// "download-failed" {name, error}. Until the connection goes.
SignalConnection handle_downloads(WebKitWebContext* context, App& app);

}  // namespace vespra::shell
