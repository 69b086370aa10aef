/*
 * Bridges the share commands to the share service: each body checks its arguments if it has any,
 * calls the service and turns the result into JSON. The four coroutines work with the shared
 * AuthState and pass a service error on as the reply's error. share_take_pending instead reads
 * ShareState and answers at once, without waiting on the service.
 */
#include "lib/share.h"

#include "auth/auth_state.h"
#include "share/share_links.h"
#include "share/share_service.h"
#include "shell/app.h"

namespace vespra::share {

using shell::ArgReader;
using shell::Reply;
namespace arg = shell::arg;

asio::awaitable<Reply> share_create(shell::App& app, const ArgReader& args) {
  auto read = args.read(arg::record("request", &read_share_create));
  if (!read) co_return std::unexpected(read.error());
  // `read` stays in this coroutine's frame across the await, so the request outlives the service
  // call.
  auto created = co_await create_share(app.state<auth::AuthState>(), std::get<0>(*read));
  if (!created) co_return std::unexpected(std::move(created.error()));
  co_return to_json(*created);
}

asio::awaitable<Reply> share_list(shell::App& app, const ArgReader&) {
  auto listed = co_await list_shares(app.state<auth::AuthState>());
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  co_return to_json(*listed);
}

asio::awaitable<Reply> share_revoke(shell::App& app, const ArgReader& args) {
  auto read = args.read(arg::text("slug"));
  if (!read) co_return std::unexpected(read.error());
  auto revoked = co_await revoke_share(app.state<auth::AuthState>(), std::get<0>(*read));
  if (!revoked) co_return std::unexpected(std::move(revoked.error()));
  co_return Json(nullptr);
}

asio::awaitable<Reply> share_fetch(shell::App& app, const ArgReader& args) {
  auto read = args.read(arg::text("slug"));
  if (!read) co_return std::unexpected(read.error());
  auto fetched = co_await fetch_share(app.state<auth::AuthState>(), std::get<0>(*read));
  if (!fetched) co_return std::unexpected(std::move(fetched.error()));
  co_return to_json(*fetched);
}

Reply share_take_pending(shell::App& app, const ArgReader&) {
  auto pending = take_pending_share(app.state<ShareState>());
  // Having no pending share is an ordinary outcome, answered with JSON null rather than an error.
  return pending ? to_json(*pending) : OrderedJson(nullptr);
}

}  // namespace vespra::share
