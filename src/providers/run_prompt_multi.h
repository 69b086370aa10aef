#pragma once
#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "providers/records.h"
#include "providers/run_model.h"
#include "providers/run_registry.h"
#include "shell/app.h"

namespace vespra::providers {

// The largest filled prompt a run sends; a larger one is refused before any request is built.
inline constexpr std::size_t kMaxFilledPrompt = 32 * 1024 * 1024;

// The sentence for a request whose filled prompt would pass kMaxFilledPrompt, or none.
std::optional<std::string> oversized_prompt(const RunRequest& request);

// Runs one filled prompt on every model of the request at once: registers a cancel flag per model
// under the run id, starts one task per model, gathers the results in request order and removes
// the run again. Model failures are reported in their results; this never fails.
asio::awaitable<RunOutput> run_prompt_multi(shell::App& app, Runs& runs, RunRequest request,
                                            ResolveConnection resolve);

}  // namespace vespra::providers
