/*
 * Connects the command names the page calls to the functions that carry them out, through one
 * constant table. Rows wrapped in task hold coroutines such as secret_set, which may wait on other
 * work; rows wrapped in inline_ hold plain functions such as cancel_run, which answer before
 * returning and so must not block. A new command needs a row here besides its body, or
 * dispatch_command answers false for it. The test rows exist only when the hook macro is defined.
 */
#include "lib/router.h"

#include <asio/post.hpp>

#include "lib/account.h"
#include "lib/exchange.h"
#include "lib/improve.h"
#include "lib/keys.h"
#include "lib/models.h"
#include "lib/runs.h"
#include "lib/share.h"
#include "lib/sync.h"
#include "shell/app.h"
#include "shell/command.h"

namespace vespra {

namespace {

using shell::inline_;
using shell::task;

#ifdef VESPRA_TEST_HOOKS
// Test builds only: a task that ends without answering, so tests can see the page's call settle.
void test_unanswered(shell::Invoke& call) {
  // Posting lets this handler return first; the responder is then moved into a local of the posted
  // job and destroyed there, unanswered.
  asio::post(call.app->runtime().context(), [dropped = std::move(call.responder)]() mutable {
    shell::Responder gone = std::move(dropped);
  });
}
#endif

// The application's commands: each row names its body, in lib/<area>.cpp.
constexpr shell::CommandRow kCommands[] = {
    {"run_prompt_multi", task(&runs::run_prompt_multi)},
    {"cancel_run", inline_(&runs::cancel_run)},
    {"extract_prompt_variables", inline_(&runs::extract_prompt_variables)},
    {"secret_set", task(&keys::secret_set)},
    {"secret_status", task(&keys::secret_status)},
    {"custom_endpoint_set", task(&keys::custom_endpoint_set)},
    {"custom_endpoint_remove", task(&keys::custom_endpoint_remove)},
    {"custom_endpoint_status", task(&keys::custom_endpoint_status)},
    {"list_models", task(&models::list_models)},
    {"ai_improve_prompt", task(&improve::ai_improve_prompt)},
    {"share_create", task(&share::share_create)},
    {"share_list", task(&share::share_list)},
    {"share_revoke", task(&share::share_revoke)},
    {"share_fetch", task(&share::share_fetch)},
    {"share_take_pending", inline_(&share::share_take_pending)},
    {"auth_sign_in", task(&account::auth_sign_in)},
    {"auth_account", task(&account::auth_account)},
    {"auth_sign_out", task(&account::auth_sign_out)},
    {"auth_cancel_sign_in", inline_(&account::auth_cancel_sign_in)},
    {"export_save", task(&exchange::export_save)},
    {"import_pick_files", task(&exchange::import_pick_files)},
    {"sync_run", task(&sync::sync_run)},
    {"sync_pending", task(&sync::sync_pending)},
    {"sync_reset", task(&sync::sync_reset)},
#ifdef VESPRA_TEST_HOOKS
    {"test_unanswered", shell::raw(&test_unanswered)},
    {"test_file_dialog", inline_(&exchange::test_file_dialog)},
#endif
};

}  // namespace

bool dispatch_command(shell::Invoke& call) {
  // The name is passed apart from the call because it is the lookup key, while the call goes on to
  // the matching row.
  return shell::dispatch(kCommands, call.name, call);
}

}  // namespace vespra
