#pragma once
#include <memory>

#include "shell/module.h"

namespace vespra::plugins::process {

// The "process" plugin: `restart` lets every plugin close (the instance guard among them, so the
// new process becomes the first instance) and then replaces the process with a new start of the
// program, with the same arguments.
std::shared_ptr<shell::Module> make_process_plugin();

}  // namespace vespra::plugins::process
