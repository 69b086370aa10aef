#include "lib/command_task.h"

#include <memory>

namespace vespra {

namespace {

asio::awaitable<void> run_command(std::shared_ptr<shell::Invoke> call, CommandBody body) {
  try {
    shell::ArgReader args(call->name, call->args);
    CommandResult result = co_await body(*call->app, args);
    std::visit([&](const auto& v) { call->responder.resolve(v); }, result);
  } catch (const std::exception& e) {
    call->responder.reject(e.what());
  }
}

}  // namespace

void spawn_command(shell::Invoke& call, CommandBody body) {
  auto shared = std::make_shared<shell::Invoke>(std::move(call));
  shared->app->runtime().spawn([shared, body = std::move(body)] { return run_command(shared, body); });
}

}  // namespace vespra
