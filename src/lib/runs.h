#pragma once
// Commands of the Runner: running a prompt on several models, stopping a run, and the variables a
// prompt asks for.
#include <asio/awaitable.hpp>

#include "shell/command.h"

namespace vespra::runs {

// run_prompt_multi {request} → RunOutput; every model streams "model-delta" and "model-result".
asio::awaitable<shell::Reply> run_prompt_multi(shell::App& app, const shell::ArgReader& args);
// cancel_run {runId, key?} → null: stops the run's models (the one under `key` only, when given).
shell::Reply cancel_run(shell::App& app, const shell::ArgReader& args);
// extract_prompt_variables {template} → the variable names, each once, in order.
shell::Reply extract_prompt_variables(shell::App& app, const shell::ArgReader& args);

}  // namespace vespra::runs
