/*
 * Carries the page's account commands to the sign-in code in auth. Each handler takes the shared
 * auth::AuthState from the app, makes its auth call and answers with JSON or with the error
 * sentence auth gave. Signing in also needs a way to open a browser, so it is handed a function
 * for that, chosen once per command. Cancelling works through the same state, which is how it
 * reaches a sign-in that is still waiting.
 */
#include "lib/account.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "auth/account.h"
#include "auth/auth_state.h"
#include "auth/scripted_browser.h"
#include "auth/sign_in.h"
#include "platform/async/external.h"
#include "plugins/opener/opener_plugin.h"
#include "shell/app.h"

namespace vespra::account {

using shell::ArgReader;
using shell::Reply;
namespace arg = shell::arg;

namespace {

constexpr std::chrono::seconds kSignInLimit{300};

// The desktop's default browser, opened from the main thread like every opener call.
asio::awaitable<std::expected<void, std::string>> open_in_system_browser(std::string url) {
  using Opened = std::expected<void, std::string>;
  // The posted closure copies the completer and the URL, because the main thread may run it after
  // this lambda has returned. The launcher's result is what ends the wait.
  auto start = [url = std::move(url)](async::Completer<Opened> done) {
    shell::App::post_main([done, url] { done.complete(plugins::opener::default_launcher()(url)); });
  };
  co_return co_await async::await_external<Opened>(std::move(start));
}

// In a test build only the exact value "follow" swaps the browser; unset or anything else falls
// through to the system one. Without the hooks `app` has no use here.
auth::BrowserOpener sign_in_browser([[maybe_unused]] shell::App& app) {
#ifdef VESPRA_TEST_HOOKS
  // Tests stand a browser in that agrees at once and follows the redirect.
  if (const char* browser = std::getenv("VESPRA_TEST_BROWSER");
      browser && std::string_view(browser) == "follow")
    return auth::following_browser(app.runtime());
#endif
  return open_in_system_browser;
}

}  // namespace

asio::awaitable<Reply> auth_sign_in(shell::App& app, const ArgReader&) {
  auth::BrowserOpener browser = sign_in_browser(app);
  auto account = co_await auth::auth_sign_in(app.state<auth::AuthState>(), std::move(browser), kSignInLimit);
  if (!account) co_return std::unexpected(std::move(account.error()));
  co_return auth::to_json(*account);
}

asio::awaitable<Reply> auth_account(shell::App& app, const ArgReader& args) {
  auto read = args.read(arg::boolean("force"));
  if (!read) co_return std::unexpected(read.error());
  auto account = co_await auth::auth_account(app.state<auth::AuthState>(), std::get<0>(*read));
  if (!account) co_return std::unexpected(std::move(account.error()));
  // Two layers: the outer one holds a failure, the inner one is empty when nobody is signed in,
  // which is an answer and not an error.
  if (!*account) co_return OrderedJson(nullptr);
  co_return auth::to_json(**account);
}

asio::awaitable<Reply> auth_sign_out(shell::App& app, const ArgReader&) {
  auto signed_out = co_await auth::auth_sign_out(app.state<auth::AuthState>());
  if (!signed_out) co_return std::unexpected(std::move(signed_out.error()));
  co_return Json(nullptr);
}

Reply auth_cancel_sign_in(shell::App& app, const ArgReader&) {
  auth::auth_cancel_sign_in(app.state<auth::AuthState>());
  return Json(nullptr);
}

}  // namespace vespra::account
