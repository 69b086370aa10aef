#pragma once
#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "plugins/sql/migration.h"
#include "plugins/sql/pool.h"
#include "shell/module.h"

namespace vespra::shell {
class App;
}

namespace vespra::sql {

struct SqlPluginOptions {
  // Where database files live; unset means the application's data folder, resolved at each load.
  std::optional<std::filesystem::path> data_dir;
  // Threads shared by every open database, and the most connections each database opens.
  unsigned connections = 4;
  std::size_t max_answer_bytes = kMaxAnswerBytes;  // of one select
};

// The "sql" plugin: the page's SQL command channel (load, execute, select, close) and the table of
// open databases, which it owns. Nothing is opened at set-up; a database opens, and its pending
// migrations run, when the page first loads it. The migrations held for a connection string are
// dropped after a load that applied them succeeds; a failed load keeps them, so the next load of
// the same string tries again.
class SqlPlugin : public shell::Module {
 public:
  static constexpr std::string_view kName = "sql";

  explicit SqlPlugin(SqlPluginOptions options = {});

  // Keeps `list` to apply at the first load of `connection`.
  SqlPlugin& add_migrations(std::string connection, Migrations list);

  std::string_view name() const override { return kName; }
  shell::CommandTable commands() const override;
  void on_exit(shell::App&) override { close_all(); }

  // The command bodies. Failures throw vespra::Failure with the sentence for the page.
  asio::awaitable<std::string> load(std::string connection);
  asio::awaitable<ExecResult> execute(std::string connection, std::string query, Json values);
  asio::awaitable<OrderedJson> select(std::string connection, std::string query, Json values);
  bool close(std::string_view connection);
  bool close_all();

  // The open database under `connection`, or nullptr.
  std::shared_ptr<SqlitePool> find(std::string_view connection) const;
  // The same, or a Failure: "The library isn't open yet." for the library, "The database {} is
  // not loaded." for any other.
  std::shared_ptr<SqlitePool> require(std::string_view connection) const;

  struct State;
  std::shared_ptr<State> state() const { return state_; }

 private:
  std::shared_ptr<State> state_;  // shared with running commands
};

// The library's pool for native users (the sync engine). Throws vespra::Failure
// "The library isn't open yet." while no load of it has succeeded.
std::shared_ptr<SqlitePool> open_library(const shell::App& app);

}  // namespace vespra::sql
