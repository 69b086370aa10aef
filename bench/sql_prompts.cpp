// Inserts 10,000 prompts into a migrated library one statement at a time through the pool, as the
// page does, then selects them all. Prints the insert rate and the select time.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "lib/library_migrations.h"
#include "plugins/sql/migrator.h"
#include "plugins/sql/pool.h"

namespace {

using namespace vespra;
using Clock = std::chrono::steady_clock;

constexpr int kPrompts = 10'000;

asio::awaitable<void> bench(sql::SqlitePool& pool) {
  auto migrate = [](sql::Connection& c) { sql::apply_migrations(c, library_migrations()); };
  // Awaited before the clock starts, so the prompts table exists for the first insert and the
  // migrations stay out of the insert figure.
  co_await pool.run(std::move(migrate));

  const std::string insert =
      "INSERT INTO prompts (id, title, content, folder_id, tags_json, description, is_favorite, use_count, "
      "last_used_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  // One repeat is 74 bytes in UTF-8, where the two umlauts take two bytes each, so the loop stops
  // after 14 repeats at 1,036 bytes. The quotes and line breaks have to be escaped when the rows
  // become JSON text.
  std::string body;
  while (body.size() < 1000) body += "Summarize the {{text}} for {{audience}}; keep \"names\" exact. Überprüfe.\n";
  auto start = Clock::now();
  for (int i = 0; i < kPrompts; ++i) {
    // The 24-character prefix, 12 zero-padded digits and the terminating null fill the 37 bytes
    // exactly; i = 42 gives an id ending in 000000000042.
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    // Placeholders are filled by position, so these eleven values must keep the order of the
    // column list in the insert statement.
    Json values = {id,
                   "Prompt " + std::to_string(i),
                   body,
                   nullptr,
                   R"(["bench","x"])",
                   "",
                   0,
                   0,
                   nullptr,
                   "2026-01-01T00:00:00.000Z",
                   "2026-01-01T00:00:00.000Z"};
    // Awaited before the next turn, so one insert is in flight at a time and the rate includes
    // each statement's trip through the pool.
    co_await pool.execute(insert, std::move(values));
  }
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("insert: %d prompts in %.2f s, %.0f statements/s\n", kPrompts, secs, kPrompts / secs);

  start = Clock::now();
  auto rows = co_await pool.select(
      "SELECT id, title, content, folder_id, tags_json, description, is_favorite, use_count, last_used_at, "
      "created_at, updated_at FROM prompts ORDER BY updated_at DESC");
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("select: %zu rows in %.1f ms\n", rows.size(), ms);

  // What the page's select gets: the rows written straight to JSON text.
  start = Clock::now();
  std::string text = co_await pool.select_text("SELECT * FROM prompts ORDER BY updated_at DESC");
  ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("select as text: %.1f MB in %.1f ms\n", text.size() / 1e6, ms);
}

}  // namespace

int main() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / ("vespra-bench-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  int rc = 0;
  {
    // The inner scope ends the pool's life before remove_all deletes the directory that holds its
    // database.
    sql::SqlitePool pool(sql::PoolOptions{dir / "vespra.db", 4});
    asio::io_context io;
    asio::co_spawn(io, bench(pool), [&](std::exception_ptr e) {
      // A null pointer means the coroutine finished normally. Otherwise the exception is rethrown
      // here to get at its message, and rc carries the failure past the cleanup to the exit code.
      if (!e) return;
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        std::fprintf(stderr, "failed: %s\n", ex.what());
        rc = 1;
      }
    });
    io.run();
  }
  std::filesystem::remove_all(dir);
  return rc;
}
