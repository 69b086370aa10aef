#pragma once
#include <memory>
#include <vector>

#include "shell/module.h"

namespace vespra::shell {

// Name of the event the page receives when the user asks to close window "main"; a page that
// listens decides, and destroys the window through "plugin:window|destroy".
inline constexpr std::string_view kCloseRequestedEvent = "vespra://close-requested";

// The framework's own modules that the page uses: "event", "window" and "app".
std::vector<std::shared_ptr<Module>> core_modules();

}  // namespace vespra::shell
