#pragma once
#include <memory>

#include "shell/module.h"

namespace vespra::plugins::updater {

// The "updater" plugin: `check` and `download_and_install` for the page, configured from the
// compiled-in settings when it is set up. `download_and_install` reports "update-started"
// {contentLength} and one "update-progress" {chunkLength} per piece received, all before it answers.
std::shared_ptr<shell::Module> make_updater_plugin();

}  // namespace vespra::plugins::updater
