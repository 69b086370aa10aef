#pragma once
#include <functional>

#include "shell/invoke.h"

namespace vespra::shell {

class App;

// Takes one command request of a page (main thread): checks it against the permission list, hands
// plugin commands to their module and every other name to the invoke handler, and answers what
// nobody takes with the framework's sentences.
using InvokeHandler = std::function<bool(Invoke&)>;
void handle_invoke(App& app, Invoke call, const InvokeHandler& handler);

}  // namespace vespra::shell
