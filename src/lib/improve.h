#pragma once
// The editor's AI Improve command.
#include <asio/awaitable.hpp>

#include "shell/command.h"

namespace vespra::improve {

// ai_improve_prompt {promptText, goal} → {improved_prompt, changes, why}
asio::awaitable<shell::Reply> ai_improve_prompt(shell::App& app, const shell::ArgReader& args);

}  // namespace vespra::improve
