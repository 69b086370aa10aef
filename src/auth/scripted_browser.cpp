/*
 * Plays the browser's part in a sign-in: requests the authorize address, then the address it
 * redirects to. Any failure just ends the task, leaving the sign-in to its own time limit.
 */
#include "auth/scripted_browser.h"

#ifdef VESPRA_TEST_HOOKS
#include <chrono>

namespace vespra::auth {
namespace {

asio::awaitable<void> follow(std::string url) {
  http::HttpClient client;
  client.total_limit = std::chrono::seconds(30);
  http::HttpRequest request = http::get_request(std::move(url));
  auto authorize = co_await client.send(std::move(request));
  if (!authorize || authorize->status() / 100 != 3) co_return;
  const auto location = authorize->header("location");
  if (!location) co_return;
  http::HttpRequest callback = http::get_request(std::string(*location));
  authorize->close();
  auto served = co_await client.send(std::move(callback));
  if (served) co_await served->read_body(64 * 1024);
}

asio::awaitable<std::expected<void, std::string>> open(Runtime& runtime, std::string url) {
  // Spawned, not awaited: the sign-in serves its listener only after this opener returns, so
  // waiting here for the callback's answer would stall both.
  runtime.spawn([url = std::move(url)] { return follow(url); });
  co_return std::expected<void, std::string>();
}

}  // namespace

// The opener keeps a reference, so the runtime must outlive it.
BrowserOpener following_browser(Runtime& runtime) {
  return [&runtime](std::string url) { return open(runtime, std::move(url)); };
}

}  // namespace vespra::auth
#endif
