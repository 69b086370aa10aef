/*
 * Runs a command body as a task of its own and answers the page when it finishes: a result
 * resolves the call, an exception rejects it.
 */
#include "lib/command_task.h"

#include <memory>

namespace vespra {

namespace {

asio::awaitable<void> run_command(std::shared_ptr<shell::Invoke> call, CommandBody body) {
  try {
    shell::ArgReader args(call->name, call->args);
    CommandResult result = co_await body(*call->app, args);
    if (auto* raw = std::get_if<RawJson>(&result))
      call->responder.resolve_raw(std::move(raw->text));
    else
      std::visit([&](const auto& v) {
        // visit compiles this for RawJson too, though that case was answered above.
        if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, RawJson>) call->responder.resolve(v);
      }, result);
  } catch (const std::exception& e) {
    call->responder.reject(e.what());
  }
}

}  // namespace

void spawn_command(shell::Invoke& call, CommandBody body) {
  // The task outlives the caller's reference, so it shares ownership of the call.
  auto shared = std::make_shared<shell::Invoke>(std::move(call));
  shared->app->runtime().spawn([shared, body = std::move(body)] { return run_command(shared, body); });
}

}  // namespace vespra
