#include "lib/router.h"

#include <array>
#include <asio/post.hpp>
#include <string_view>

#include "auth/auth_state.h"
#include "lib/account_commands.h"
#include "lib/ai_improve_prompt.h"
#include "lib/command_task.h"
#include "lib/list_models.h"
#include "lib/prompt_variables.h"
#include "lib/run_prompt_multi.h"
#include "lib/runs.h"
#include "platform/keychain.h"
#include "providers/custom_endpoints.h"
#include "providers/keys.h"
#include "share/share_links.h"
#include "shell/app.h"
#include "shell/args.h"

namespace vespra {

namespace {

using shell::ArgReader;
using shell::Invoke;

// Inline commands run on the main thread and answer at once.
template <class F>
void answer_inline(Invoke& call, F&& body) {
  try {
    ArgReader args(call.name, call.args);
    call.responder.resolve(body(*call.app, args));
  } catch (const std::exception& e) {
    call.responder.reject(e.what());
  }
}

void cancel_run(Invoke& call) {
  answer_inline(call, [](shell::App& app, const ArgReader& a) {
    auto& runs = app.state<Runs>();
    std::string run_id = a.text("runId");
    std::optional<std::string> key = a.opt_text("key");
    runs.cancel(run_id, key);
    return Json(nullptr);
  });
}

void extract_variables(Invoke& call) {
  answer_inline(call, [](shell::App&, const ArgReader& a) { return Json(extract_prompt_variables(a.text("template"))); });
}

void share_take_pending(Invoke& call) {
  answer_inline(call, [](shell::App& app, const ArgReader&) {
    auto share = take_pending_share(app.state<ShareState>());
    return share ? to_json(*share) : OrderedJson(nullptr);
  });
}

void cancel_sign_in(Invoke& call) {
  answer_inline(call, [](shell::App& app, const ArgReader&) {
    auth::auth_cancel_sign_in(app.state<auth::AuthState>());
    return Json(nullptr);
  });
}

// Task commands: the router moves the call into a task and returns at once.
void run_prompt_multi(Invoke& call) {
  spawn_command(call, [](shell::App& app, const ArgReader& a) -> asio::awaitable<CommandResult> {
    co_return co_await run_prompt_multi_command(app, a);
  });
}

void secret_set(Invoke& call) {
  spawn_command(call, [](shell::App& app, const ArgReader& a) -> asio::awaitable<CommandResult> {
    co_return co_await providers::secret_set(app.state<Keychain>(), a);
  });
}

void secret_status(Invoke& call) {
  spawn_command(call, [](shell::App& app, const ArgReader&) -> asio::awaitable<CommandResult> {
    co_return co_await providers::secret_status(app.state<Keychain>());
  });
}

void custom_endpoint_set(Invoke& call) {
  spawn_command(call, [](shell::App& app, const ArgReader& a) -> asio::awaitable<CommandResult> {
    co_return co_await providers::custom_endpoint_set(app.state<Keychain>(), a);
  });
}

void custom_endpoint_remove(Invoke& call) {
  spawn_command(call, [](shell::App& app, const ArgReader& a) -> asio::awaitable<CommandResult> {
    co_return co_await providers::custom_endpoint_remove(app.state<Keychain>(), a);
  });
}

void custom_endpoint_status(Invoke& call) {
  spawn_command(call, [](shell::App& app, const ArgReader& a) -> asio::awaitable<CommandResult> {
    co_return co_await providers::custom_endpoint_status(app.state<Keychain>(), a);
  });
}

void list_models(Invoke& call) {
  spawn_command(call, [](shell::App& app, const ArgReader& a) -> asio::awaitable<CommandResult> {
    co_return co_await vespra::list_models(app.state<Keychain>(), a);
  });
}

void ai_improve_prompt(Invoke& call) {
  spawn_command(call, [](shell::App& app, const ArgReader& a) -> asio::awaitable<CommandResult> {
    co_return co_await vespra::ai_improve_prompt(app.state<Keychain>(), a);
  });
}

void auth_sign_in(Invoke& call) {
  spawn_command(call, auth_sign_in_command);
}

void auth_account(Invoke& call) {
  spawn_command(call, auth_account_command);
}

void auth_sign_out(Invoke& call) {
  spawn_command(call, auth_sign_out_command);
}

#ifdef VESPRA_TEST_HOOKS
// Test builds only: a task that ends without answering, so tests can see the page's call settle.
void test_unanswered(Invoke& call) {
  asio::post(call.app->runtime().context(), [dropped = std::move(call.responder)]() mutable {
    shell::Responder gone = std::move(dropped);
  });
}
#endif

struct Route {
  std::string_view name;
  void (*run)(Invoke&);
};

// Task commands join this table as their bodies are built.
constexpr std::array kRoutes = {
    Route{"run_prompt_multi", run_prompt_multi},
    Route{"cancel_run", cancel_run},
    Route{"secret_set", secret_set},
    Route{"secret_status", secret_status},
    Route{"custom_endpoint_set", custom_endpoint_set},
    Route{"custom_endpoint_remove", custom_endpoint_remove},
    Route{"custom_endpoint_status", custom_endpoint_status},
    Route{"list_models", list_models},
    Route{"ai_improve_prompt", ai_improve_prompt},
    Route{"extract_prompt_variables", extract_variables},
    Route{"share_take_pending", share_take_pending},
    Route{"auth_cancel_sign_in", cancel_sign_in},
    Route{"auth_sign_in", auth_sign_in},
    Route{"auth_account", auth_account},
    Route{"auth_sign_out", auth_sign_out},
#ifdef VESPRA_TEST_HOOKS
    Route{"test_unanswered", test_unanswered},
#endif
};

}  // namespace

bool dispatch_command(Invoke& call) {
  for (const Route& r : kRoutes) {
    if (r.name == call.name) {
      r.run(call);
      return true;
    }
  }
  return false;
}

}  // namespace vespra
