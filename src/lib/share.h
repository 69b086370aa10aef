#pragma once
// Commands of share links.
#include "shell/command.h"

namespace vespra::share {

// share_take_pending → {slug, fork} of the share link that came from outside, or null.
shell::Reply share_take_pending(shell::App& app, const shell::ArgReader& args);

}  // namespace vespra::share
