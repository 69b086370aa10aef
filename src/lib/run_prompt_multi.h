#pragma once
#include <asio/awaitable.hpp>

#include "lib/runs.h"
#include "platform/json.h"
#include "providers/records.h"
#include "providers/run_model.h"
#include "shell/app.h"
#include "shell/args.h"

namespace vespra {

// Runs one filled prompt on every model of the request at once: registers a cancel flag per model
// under the run id, starts one task per model, gathers the results in request order and removes
// the run again. Model failures are reported in their results; this never fails.
asio::awaitable<providers::RunOutput> run_prompt_multi(shell::App& app, Runs& runs,
                                                       providers::RunRequest request,
                                                       providers::ResolveConnection resolve);

// The command body: run_prompt_multi {request} → RunOutput, resolving through the credential
// store. A request the reader refuses fails with the framework's "invalid args" sentence.
asio::awaitable<OrderedJson> run_prompt_multi_command(shell::App& app, const shell::ArgReader& args);

}  // namespace vespra
