#pragma once
#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "plugins/sql/error.h"
#include "plugins/sql/pool.h"
#include "plugins/sql/statement.h"
#include "sync/wire_helpers.h"

// The sync engine's reach into the library: work on a pooled connection whose database failures
// come back as "Local database error: {}".
namespace vespra::sync {

template <class T>
using DbResult = std::expected<T, std::string>;

// Runs a prepared statement to its end and resets it for the next values; the rows it changed.
std::int64_t run_step(sql::Statement& s);

// Runs fn(Connection&) on the pool by itself. Name the lambda before passing it (see pool.h).
template <class F>
asio::awaitable<DbResult<std::invoke_result_t<F&, sql::Connection&>>> on_pool(sql::SqlitePool& pool, F fn) {
  try {
    co_return co_await pool.run(std::move(fn));
  } catch (const sql::SqlError& e) {
    co_return std::unexpected(local_db_error(e.what()));
  }
}

// The same inside one write transaction (BEGIN IMMEDIATE … COMMIT); a failure rolls it back.
template <class F>
asio::awaitable<DbResult<std::invoke_result_t<F&, sql::Connection&>>> in_transaction(sql::SqlitePool& pool,
                                                                                      F fn) {
  try {
    co_return co_await pool.write(std::move(fn));
  } catch (const sql::SqlError& e) {
    co_return std::unexpected(local_db_error(e.what()));
  }
}

// In one write transaction, runs `sql` once for every sent record whose id the service did not
// refuse, `bind(statement, record)` putting in its values: the number of statements run.
template <class T, class Bind>
asio::awaitable<DbResult<std::uint64_t>> run_for_accepted(sql::SqlitePool& pool, std::string sql, std::vector<T> sent,
                                                         std::vector<std::string> rejected, Bind bind) {
  auto work = [sql = std::move(sql), sent = std::move(sent), rejected = std::move(rejected),
               bind](sql::Connection& c) {
    const std::unordered_set<std::string> refused(rejected.begin(), rejected.end());
    auto s = c.prepare(sql);
    std::uint64_t count = 0;
    for (const T& record : sent) {
      if (refused.contains(record.id)) continue;
      bind(s, record);
      run_step(s);
      ++count;
    }
    return count;
  };
  co_return co_await in_transaction(pool, std::move(work));
}

// A column as text (any stored type converted as SQLite does; NULL as the empty text).
std::string column_text(const sql::Statement& s, int index);
std::optional<std::string> column_opt_text(const sql::Statement& s, int index);
// A NULL leaves the place unbound, which SQLite reads as NULL.
void bind_opt_text(sql::Statement& s, int index, const std::optional<std::string>& text);


}  // namespace vespra::sync
