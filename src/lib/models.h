#pragma once
// Commands of the model pickers.
#include <asio/awaitable.hpp>

#include "shell/command.h"

namespace vespra::models {

// list_models {provider, endpointId?, ollamaUrl?} → [{id, name}, ...]
asio::awaitable<shell::Reply> list_models(shell::App& app, const shell::ArgReader& args);

}  // namespace vespra::models
