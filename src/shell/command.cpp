/*
 * Finds a command in a table by name and runs it in the way its row asks. Inline and raw bodies
 * run before dispatch returns, while a task's call moves to the runtime and is answered from
 * there. A std::exception from an inline or task body becomes a rejection.
 */
#include "shell/command.h"

#include <exception>
#include <memory>

#include "shell/app.h"

namespace vespra::shell {

namespace {

// The call is taken by value, so the coroutine frame keeps it alive across the co_await even when
// the lambda that started it is gone.
asio::awaitable<void> run_task(std::shared_ptr<Invoke> call, TaskBody* body) {
  try {
    ArgReader args(call->name, call->args);
    Reply reply = co_await body(*call->app, args);
    answer(call->responder, std::move(reply));
  } catch (const std::exception& e) {
    // Bodies answer failures themselves; this is what is left (the runtime shutting down).
    call->responder.reject(e.what());
  }
}

void run_inline(InlineBody* body, Invoke& call) {
  try {
    ArgReader args(call.name, call.args);
    answer(call.responder, body(*call.app, args));
  } catch (const std::exception& e) {
    call.responder.reject(e.what());
  }
}

}  // namespace

void answer(Responder& responder, Reply reply) {
  if (!reply) {
    responder.reject(reply.error());
    return;
  }
  std::visit(
      [&](auto& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, RawJson>)
          responder.resolve_raw(std::move(value.text), std::move(value.texts));
        else
          responder.resolve(value);
      },
      *reply);
}

bool dispatch(CommandTable table, std::string_view name, Invoke& call) {
  // The first row with the name wins, so a repeated name further down is not reached.
  for (const CommandRow& row : table) {
    if (row.name != name) continue;
    const Command& c = row.command;
    if (c.now) {
      run_inline(c.now, call);
    } else if (c.task) {
      // Must run before the call is moved below, since the hook reads its arguments from it.
      if (c.on_arrival) {
        try {
          ArgReader args(call.name, call.args);
          c.on_arrival(*call.app, args);
        } catch (const std::exception&) {
          // The body reads the same arguments and answers whatever is wrong with them.
        }
      }
      auto shared = std::make_shared<Invoke>(std::move(call));
      TaskBody* body = c.task;
      shared->app->runtime().spawn([shared, body] { return run_task(shared, body); });
    } else {
      c.raw(call);
    }
    return true;
  }
  return false;
}

}  // namespace vespra::shell
