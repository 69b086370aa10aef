/*
 * Carries the Runner's commands from raw arguments to the providers code and back to JSON.
 * run_prompt_multi and cancel_run meet in the shared providers::Runs state: cancelling works by
 * looking up the run id there, from a separate command.
 */
#include "lib/runs.h"

#include <utility>

#include "platform/keychain.h"
#include "providers/records.h"
#include "providers/run_prompt_multi.h"
#include "providers/run_registry.h"
#include "providers/template.h"
#include "shell/app.h"

namespace vespra::runs {

using shell::ArgReader;
using shell::Reply;
namespace arg = shell::arg;

asio::awaitable<Reply> run_prompt_multi(shell::App& app, const ArgReader& args) {
  auto read = args.read(arg::record("request", &providers::read_run_request));
  if (!read) co_return std::unexpected(read.error());
  // An oversized prompt is refused before the run starts, so no model is called for it.
  if (auto refused = providers::oversized_prompt(std::get<0>(*read)))
    co_return std::unexpected(std::move(*refused));
  // This moves the request out of `read`, so the size check has to come first.
  auto running = providers::run_prompt_multi(app, app.state<providers::Runs>(), std::get<0>(std::move(*read)),
                                             providers::keychain_resolver(app.state<Keychain>()));
  providers::RunOutput output = co_await std::move(running);
  co_return providers::to_json(output);
}

Reply cancel_run(shell::App& app, const ArgReader& args) {
  auto read = args.read(arg::text("runId", arg::kMaxIdentifier), arg::opt_text("key", arg::kMaxIdentifier));
  if (!read) return std::unexpected(read.error());
  auto& [run_id, key] = *read;
  // The outcome isn't reported: the page gets null whatever cancel did.
  app.state<providers::Runs>().cancel(run_id, key);
  return Json(nullptr);
}

Reply extract_prompt_variables(shell::App&, const ArgReader& args) {
  auto read = args.read(arg::text("template"));
  if (!read) return std::unexpected(read.error());
  return Json(providers::extract_prompt_variables(std::get<0>(*read)));
}

}  // namespace vespra::runs
