#include "plugins/sql/plugin.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <system_error>

#include "platform/async/external.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "plugins/sql/connection_string.h"
#include "plugins/sql/migrator.h"
#include "plugins/sql/registry.h"
#include "shell/app.h"
#include "shell/command.h"

namespace vespra::sql {

// The loads of one connection string that have arrived and not ended, and the statements that
// came in behind them and wait for them.
struct Loading {
  unsigned count = 0;
  std::vector<async::Completer<void>> waiting;
};

struct SqlPlugin::State {
  SqlPluginOptions options;
  std::shared_ptr<SqlWorkers> workers;
  Registry open;
  std::mutex mu;  // guards `pending` and `loading`
  std::map<std::string, Migrations, std::less<>> pending;
  std::map<std::string, Loading, std::less<>> loading;
};

namespace {

using State = SqlPlugin::State;

std::filesystem::path data_folder(const State& st) {
  if (st.options.data_dir) return *st.options.data_dir;
  auto dir = app_data_dir();
  if (!dir) throw Failure(dir.error());
  return *dir;
}

std::shared_ptr<SqlitePool> require_in(const State& st, std::string_view connection) {
  if (auto pool = st.open.find(connection)) return pool;
  if (connection == kLibraryDb) throw Failure("The library isn't open yet.");
  throw Failure("The database {} is not loaded.", connection);
}

std::optional<Migrations> pending_for(State& st, std::string_view connection) {
  std::lock_guard lock(st.mu);
  auto it = st.pending.find(connection);
  if (it == st.pending.end()) return std::nullopt;
  return it->second;
}

void begin_load(State& st, std::string_view connection) {
  std::lock_guard lock(st.mu);
  auto it = st.loading.find(connection);
  if (it == st.loading.end()) it = st.loading.emplace(std::string(connection), Loading{}).first;
  ++it->second.count;
}

void end_load(State& st, std::string_view connection) {
  std::vector<async::Completer<void>> waiting;
  {
    std::lock_guard lock(st.mu);
    auto it = st.loading.find(connection);
    if (it == st.loading.end() || --it->second.count > 0) return;
    waiting = std::move(it->second.waiting);
    st.loading.erase(it);
  }
  for (auto& w : waiting) w.complete();
}

// A statement sent right behind a load of its database runs once that load has ended, rather
// than find nothing open; the page need not wait for the load's answer before asking.
asio::awaitable<void> after_loads(std::shared_ptr<State> st, std::string_view connection) {
  auto wait = [st, key = std::string(connection)](async::Completer<void> done) {
    std::lock_guard lock(st->mu);
    auto it = st->loading.find(key);
    if (it == st->loading.end())
      done.complete();
    else
      it->second.waiting.push_back(std::move(done));
  };
  co_await async::await_external<void>(std::move(wait));
}

asio::awaitable<std::string> load_in(std::shared_ptr<State> st, std::string connection) {
  auto name = database_file_name(connection);
  if (!name) throw Failure(name.error());
  try {
    auto folder = data_folder(*st);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw Failure("The data folder {} could not be created: {}", folder.string(), ec.message());

    PoolOptions pool_options{.file = folder / *name,
                             .connections = st->options.connections,
                             .max_answer_bytes = st->options.max_answer_bytes,
                             .workers = st->workers};
    auto pool = std::make_shared<SqlitePool>(std::move(pool_options));
    auto migrations = pending_for(*st, connection);
    // Also opens the first connection, so a file that cannot be opened fails the load here.
    auto migrate = [migrations = std::move(migrations)](Connection& c) {
      if (migrations) apply_migrations(c, *migrations);
    };
    co_await pool->run(std::move(migrate));
    {
      std::lock_guard lock(st->mu);
      st->pending.erase(connection);
    }
    // A replaced pool is not closed here: whoever still holds it (a sync pass) finishes its work,
    // and the pool closes when the last holder lets go.
    st->open.put(connection, pool);
  } catch (...) {
    // A failed load leaves nothing under the string.
    st->open.take(connection);
    throw;
  }
  co_return connection;
}

// The positional values of a statement: absent or null is none; anything else must be a list.
std::expected<Json, std::string> values_arg(const shell::ArgReader& args, const Json* values) {
  if (!values) return Json::array();
  if (!values->is_array()) return std::unexpected(args.invalid("values", shell::type_mismatch(*values, "a sequence")));
  return *values;
}

asio::awaitable<ExecResult> execute_in(std::shared_ptr<State> st, std::string connection, std::string query,
                                       Json values) {
  auto pool = require_in(*st, connection);
  co_return co_await pool->execute(std::move(query), std::move(values));
}

asio::awaitable<OrderedJson> select_in(std::shared_ptr<State> st, std::string connection, std::string query,
                                       Json values) {
  auto pool = require_in(*st, connection);
  co_return co_await pool->select(std::move(query), std::move(values));
}

// The page's load, noted as its call arrived (note_load).
asio::awaitable<shell::Reply> load_command(std::shared_ptr<State> st, std::string connection) {
  struct Ended {
    State& st;
    std::string_view connection;
    ~Ended() { end_load(st, connection); }
  } ended{*st, connection};
  co_return Json(co_await load_in(st, connection));
}

asio::awaitable<shell::Reply> execute_command(std::shared_ptr<State> st, std::string connection,
                                               std::string query, Json values) {
  auto r = co_await execute_in(std::move(st), std::move(connection), std::move(query), std::move(values));
  co_return Json{{"rowsAffected", r.rows_affected}, {"lastInsertId", r.last_insert_id}};
}

asio::awaitable<shell::Reply> select_command(std::shared_ptr<State> st, std::string connection,
                                              std::string query, Json values) {
  // Rows go to the page as text written straight from the statement: a whole library of prompts
  // would otherwise be built as JSON values first and then written out.
  auto pool = require_in(*st, connection);
  std::string rows = co_await pool->select_text(std::move(query), std::move(values));
  co_return shell::RawJson{std::move(rows)};
}

// The rows of `select` with their texts beside the JSON, for the page's large reads.
asio::awaitable<shell::Reply> select_packed_command(std::shared_ptr<State> st, std::string connection,
                                                     std::string query, Json values) {
  auto pool = require_in(*st, connection);
  PackedRows rows = co_await pool->select_packed(std::move(query), std::move(values));
  co_return shell::RawJson{std::move(rows.header), {std::move(rows.texts)}};
}

bool close_in(State& st, std::string_view connection) {
  auto pool = st.open.take(connection);
  if (!pool) return false;
  pool->close();
  return true;
}

bool close_all_in(State& st) {
  auto pools = st.open.take_all();
  for (auto& p : pools) p->close();
  return !pools.empty();
}

asio::awaitable<shell::Reply> close_command(std::shared_ptr<State> st, std::optional<std::string> connection) {
  co_return Json(connection ? close_in(*st, *connection) : close_all_in(*st));
}

// The command bodies. The SQL layer reports its failures as exceptions; here, at the plugin's
// command boundary, they become the sentence.
namespace arg = shell::arg;

std::shared_ptr<State> state_of(shell::App& app) {
  return app.plugin<SqlPlugin>()->state();
}

std::unexpected<std::string> refused(const std::exception& e) {
  return std::unexpected(std::string(e.what()));
}

// Noted as the call arrives, so a statement right behind it waits for it (after_loads).
void note_load(shell::App& app, const shell::ArgReader& args) {
  if (auto read = args.read(arg::text("db"))) begin_load(*state_of(app), std::get<0>(*read));
}

asio::awaitable<shell::Reply> load(shell::App& app, const shell::ArgReader& args) {
  auto read = args.read(arg::text("db"));
  if (!read) co_return std::unexpected(read.error());
  try {
    co_return co_await load_command(state_of(app), std::get<0>(std::move(*read)));
  } catch (const std::exception& e) {
    co_return refused(e);
  }
}

using StatementCommand = asio::awaitable<shell::Reply> (*)(std::shared_ptr<State>, std::string, std::string, Json);

// One statement with its values ("db", "query", "values"), run by `Run`.
template <StatementCommand Run>
asio::awaitable<shell::Reply> statement(shell::App& app, const shell::ArgReader& args) {
  auto read = args.read(arg::text("db"), arg::text("query"), arg::opt_value("values"));
  if (!read) co_return std::unexpected(read.error());
  auto& [db, query, given] = *read;
  auto values = values_arg(args, given);
  if (!values) co_return std::unexpected(values.error());
  try {
    auto st = state_of(app);
    co_await after_loads(st, db);
    co_return co_await Run(std::move(st), std::move(db), std::move(query), std::move(*values));
  } catch (const std::exception& e) {
    co_return refused(e);
  }
}

asio::awaitable<shell::Reply> close(shell::App& app, const shell::ArgReader& args) {
  auto read = args.read(arg::opt_text("db"));
  if (!read) co_return std::unexpected(read.error());
  co_return co_await close_command(state_of(app), std::get<0>(std::move(*read)));
}

constexpr shell::CommandRow kCommands[] = {
    {"load", shell::task(&load, &note_load)},
    {"execute", shell::task(&statement<&execute_command>)},
    {"select", shell::task(&statement<&select_command>)},
    {"select_packed", shell::task(&statement<&select_packed_command>)},
    {"close", shell::task(&close)},
};

}  // namespace

SqlPlugin::SqlPlugin(SqlPluginOptions options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  state_->workers = std::make_shared<SqlWorkers>(state_->options.connections);
}

SqlPlugin& SqlPlugin::add_migrations(std::string connection, Migrations list) {
  std::lock_guard lock(state_->mu);
  state_->pending[std::move(connection)] = std::move(list);
  return *this;
}

shell::CommandTable SqlPlugin::commands() const {
  return kCommands;
}

asio::awaitable<std::string> SqlPlugin::load(std::string connection) {
  return load_in(state_, std::move(connection));
}

asio::awaitable<ExecResult> SqlPlugin::execute(std::string connection, std::string query, Json values) {
  return execute_in(state_, std::move(connection), std::move(query), std::move(values));
}

asio::awaitable<OrderedJson> SqlPlugin::select(std::string connection, std::string query, Json values) {
  return select_in(state_, std::move(connection), std::move(query), std::move(values));
}

bool SqlPlugin::close(std::string_view connection) {
  return close_in(*state_, connection);
}
bool SqlPlugin::close_all() {
  return close_all_in(*state_);
}

std::shared_ptr<SqlitePool> SqlPlugin::find(std::string_view connection) const {
  return state_->open.find(connection);
}

std::shared_ptr<SqlitePool> SqlPlugin::require(std::string_view connection) const {
  return require_in(*state_, connection);
}

std::shared_ptr<SqlitePool> open_library(const shell::App& app) {
  auto* plugin = dynamic_cast<SqlPlugin*>(app.module(SqlPlugin::kName));
  if (!plugin) throw Failure("The library isn't open yet.");
  return plugin->require(kLibraryDb);
}

}  // namespace vespra::sql
