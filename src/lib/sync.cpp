/*
 * Adapts the sync operations to the command interface. Each command ignores its arguments, awaits
 * the operation of the same name, and replies with its result as JSON or passes its error on. The
 * library database is handed over as a lookup, so nothing is opened until the operation calls it.
 */
#include "lib/sync.h"

#include "auth/auth_state.h"
#include "platform/errors.h"
#include "plugins/sql/plugin.h"
#include "shell/app.h"
#include "sync/sync_pass.h"

namespace vespra::sync {

namespace {

// The library's pool as the SQL plugin keeps it under "sqlite:vespra.db", looked up when asked.
LibraryLookup library_pool(const shell::App& app) {
  // The lookup holds the app by reference, so it must not outlive it. Only a Failure becomes an
  // error value; other exceptions pass through.
  return [&app]() -> std::expected<std::shared_ptr<sql::SqlitePool>, std::string> {
    try {
      return sql::open_library(app);
    } catch (const Failure& e) {
      return std::unexpected(std::string(e.what()));
    }
  };
}

}  // namespace

asio::awaitable<shell::Reply> sync_run(shell::App& app, const shell::ArgReader&) {
  LibraryLookup library = library_pool(app);
  auto summary = co_await sync::sync_run(app.state<SyncState>(), app.state<auth::AuthState>(), std::move(library));
  if (!summary) co_return std::unexpected(std::move(summary.error()));
  co_return to_json(*summary);
}

asio::awaitable<shell::Reply> sync_pending(shell::App& app, const shell::ArgReader&) {
  LibraryLookup library = library_pool(app);
  auto count = co_await sync::sync_pending(std::move(library));
  if (!count) co_return std::unexpected(std::move(count.error()));
  co_return Json(*count);
}

asio::awaitable<shell::Reply> sync_reset(shell::App& app, const shell::ArgReader&) {
  LibraryLookup library = library_pool(app);
  auto reset = co_await sync::sync_reset(app.state<SyncState>(), std::move(library));
  if (!reset) co_return std::unexpected(std::move(reset.error()));
  co_return Json(nullptr);
}

}  // namespace vespra::sync
