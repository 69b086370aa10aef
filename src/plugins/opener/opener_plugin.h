#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/module.h"

namespace vespra::plugins::opener {

// Opens an address with the desktop's default handler (its browser, mail program…); a failure is
// the system's error text.
using Launcher = std::function<std::expected<void, std::string>(const std::string& url)>;
Launcher default_launcher();

// The "opener" plugin: `open_url` within the opener's global URL scope, and the page script that
// turns link clicks that would open a new window into `open_url` calls.
std::shared_ptr<shell::Module> make_opener_plugin(Launcher launcher = default_launcher());

}  // namespace vespra::plugins::opener
