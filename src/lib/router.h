#pragma once
#include "shell/invoke.h"

namespace vespra {

// The application's command router: matches the name exactly against the command table, answers
// the inline commands on the calling (main) thread and starts every other command as a task.
// Returns false, leaving the call untouched, for a name that is none of the application's commands.
bool dispatch_command(shell::Invoke& call);

}  // namespace vespra
