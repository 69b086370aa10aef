#pragma once
#include <memory>

#include "shell/module.h"

namespace vespra::plugins::process {

// The "process" plugin: `restart` shuts the application down as a closed window does (the
// instance guard lets go, so the new program becomes the first instance) and then replaces the
// process with the program file recorded at start, with the same arguments.
std::shared_ptr<shell::Module> make_process_plugin();

}  // namespace vespra::plugins::process
