// One sync pass of a large library against the loopback fake sync service, with the real engine
// (library files made by the migrations, the pool, the HTTP layer):
//   (a) the first sync_run of 10,000 prompts of about 1 KB in 20 folders: 20 prompt requests up,
//       their echo pulled back and applied;
//   (b) a second, empty library pulling all 10,000.
// Target: at most 2 s each, median of 5, for the application's share (the fake's own time per
// request, which it records, is taken off). Also the apply transaction alone for (b) (target at
// most 300 ms: the page's statements wait behind it) and the peak resident memory of a pass.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "auth/auth_state.h"
#include "fakes/sync_service.h"
#include "lib/library_migrations.h"
#include "platform/async_test_support.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "plugins/sql/migrator.h"
#include "plugins/sql/pool.h"
#include "support/temp_dir.h"
#include "sync/apply.h"
#include "sync/sync_pass.h"
#include "sync/sync_request.h"
#include "sync/wire_helpers.h"
#include "sync/sync_test_support.h"

namespace {

using namespace vespra;
using Clock = std::chrono::steady_clock;

constexpr int kPrompts = 10'000;
constexpr int kFolders = 20;
constexpr int kRuns = 5;
constexpr double kPassTargetMs = 2'000;
constexpr double kApplyTargetMs = 300;

constexpr std::chrono::seconds kLimit{120};

sql::Connection open(const std::filesystem::path& file) {
  auto c = sql::Connection::open(file);
  if (!c) throw std::runtime_error(c.error());
  sql::apply_migrations(*c, library_migrations());
  return std::move(*c);
}

// 10,000 prompts of about 1 KB in 20 folders, written as the page writes them (so all are changes).
void fill_library(const std::filesystem::path& file) {
  auto c = open(file);
  std::mt19937 rng(7);
  const std::string words = "the quick brown fox jumps over a lazy dog while {{topic}} waits ";
  c.exec("BEGIN");
  std::vector<std::string> folders;
  for (int f = 0; f < kFolders; ++f) {
    folders.push_back(sync::new_sync_id());
    c.execute("INSERT INTO folders (id, name, created_at) VALUES (?, ?, '2025-01-01T00:00:00.000Z')",
              Json{folders.back(), fmt::format("Folder {}", f)});
  }
  for (int i = 0; i < kPrompts; ++i) {
    std::string content;
    while (content.size() < 1'000) content += words.substr(rng() % 20);
    c.execute(
        "INSERT INTO prompts (id, title, content, folder_id, tags_json, description, is_favorite, use_count, "
        "created_at, updated_at) VALUES (?, ?, ?, ?, '[\"bench\",\"work\"]', 'A prompt of the bench', 0, 3, "
        "'2025-01-01T00:00:00.000Z', '2025-01-02T00:00:00.000Z')",
        Json{sync::new_sync_id(), fmt::format("Prompt {}", i), content, folders[i % kFolders]});
  }
  c.exec("COMMIT");
}

// A figure of /proc/self/status in MiB: "VmHWM:" the peak resident memory since the last reset,
// "VmRSS:" the resident memory now.
double status_mib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024.0;
  return 0;
}
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Timed {
  double wall_ms = 0, fake_ms = 0, peak_mib = 0, before_mib = 0;
  sync::SyncSummary summary;
};

class Bench {
 public:
  template <class T>
  T run(std::function<asio::awaitable<T>()> make) {
    return test::run_on<T>(runtime, std::move(make), kLimit);
  }

  // The account state of a computer signed in to `account`, with a credential store of its own.
  std::shared_ptr<auth::AuthState> signed_in(const std::string& account) {
    auto keychain = std::make_shared<Keychain>(sync::test::memory_store());
    auto auth = auth::new_auth_state(keychain);
    auth->urls = {fake.base_url(), fake.base_url()};
    const std::string token = fake.issue_refresh_token(account);
    run<Keychain::WriteResult>(
        [&] { return keychain_write(*keychain, std::string(auth::kRefreshTokenEntry), token); });
    return auth;
  }

  // One pass of a computer signed in to `account`, with the given library file.
  Timed pass(const std::filesystem::path& file, const std::string& account) {
    auto auth = signed_in(account);
    auto pool = std::make_shared<sql::SqlitePool>(sql::PoolOptions{file, 4});
    SyncState state;
    sync::LibraryLookup lookup = [pool]() -> std::expected<std::shared_ptr<sql::SqlitePool>, std::string> {
      return pool;
    };
    fake.clear_requests();
    reset_peak();
    const double before = status_mib("VmRSS:");
    const auto started = Clock::now();
    auto summary =
        run<std::expected<sync::SyncSummary, std::string>>([&] { return sync::sync_run(state, *auth, lookup); });
    Timed t;
    t.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    t.peak_mib = status_mib("VmHWM:");
    t.before_mib = before;
    pool->close();
    if (!summary) throw std::runtime_error("the pass failed: " + summary.error());
    t.summary = *summary;
    for (const Json& r : fake.timings())
      if (!r["serviceMs"].is_null()) t.fake_ms += r["serviceMs"].get<double>();
    return t;
  }

  // The apply transaction alone: the pages the pass would pull for `account`, applied to an empty
  // library.
  double apply_alone(const std::filesystem::path& file, const std::string& account) {
    auto auth = signed_in(account);
    std::vector<sync::PullPage> pages;
    std::int64_t cursor = 0;
    for (bool more = true; more;) {
      auto page = run<std::expected<sync::PullPage, std::string>>([&] { return sync::get_sync_pull(*auth, cursor); });
      if (!page) throw std::runtime_error(page.error());
      cursor = page->cursor;
      more = page->has_more;
      pages.push_back(std::move(*page));
    }
    auto pool = std::make_shared<sql::SqlitePool>(sql::PoolOptions{file, 4});
    // The first statement opens the connection; keep that out of the figure.
    run<OrderedJson>([&] { return pool->select("SELECT 1"); });
    const auto started = Clock::now();
    auto counts = run<std::expected<sync::ApplyCounts, std::string>>(
        [&] { return sync::apply_pull_pages(*pool, std::move(pages), cursor); });
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    pool->close();
    if (!counts) throw std::runtime_error(counts.error());
    return ms;
  }

  fakes::FakeSyncService fake;
  Runtime runtime;  // last: it ends its tasks before what they use goes
};

std::string verdict(double value, double target) {
  return value <= target ? "ok" : "OVER";
}

}  // namespace

int main() {
  try {
    testing::TempDir dir("vespra-bench-sync-");
    const auto full = dir / "full.db";
    const auto empty = dir / "empty.db";
    fill_library(full);
    open(empty);
    Bench bench;

    std::vector<Timed> first, second;
    std::vector<double> applies;
    for (int i = 0; i < kRuns; ++i) {
      const std::string account = fmt::format("bench-{}", i);
      const auto a = dir / fmt::format("a{}.db", i), b = dir / fmt::format("b{}.db", i),
                 c = dir / fmt::format("c{}.db", i);
      std::filesystem::copy_file(full, a);
      std::filesystem::copy_file(empty, b);
      std::filesystem::copy_file(empty, c);
      first.push_back(bench.pass(a, account));
      second.push_back(bench.pass(b, account));
      applies.push_back(bench.apply_alone(c, account));
    }

    auto report = [](const char* name, const std::vector<Timed>& runs) {
      std::vector<double> app, wall, fake, peak, growth;
      for (const Timed& t : runs) {
        app.push_back(t.wall_ms - t.fake_ms);
        wall.push_back(t.wall_ms);
        fake.push_back(t.fake_ms);
        peak.push_back(t.peak_mib);
        growth.push_back(t.peak_mib - t.before_mib);
      }
      const auto& s = runs.front().summary;
      fmt::print("{:<44} app {:7.0f} ms (target <= {:.0f} ms, {})   wall {:7.0f} ms, fake {:6.0f} ms   "
                 "peak RSS {:4.0f} MiB (+{:.0f} MiB over the process before it)   [pushed {} pulled {} pending {}]\n",
                 name, median(app), kPassTargetMs, verdict(median(app), kPassTargetMs), median(wall), median(fake),
                 *std::max_element(peak.begin(), peak.end()), *std::max_element(growth.begin(), growth.end()),
                 s.pushed, s.pulled, s.pending);
      return median(app) <= kPassTargetMs;
    };
    fmt::print("sync_pass: {} prompts of about 1 KB in {} folders, median of {}\n", kPrompts, kFolders, kRuns);
    report("(a) first pass of the library", first);
    report("(b) an empty library pulling it all", second);
    fmt::print("{:<44} {:7.0f} ms (target <= {:.0f} ms, {})\n", "apply transaction alone (b)", median(applies),
               kApplyTargetMs, verdict(median(applies), kApplyTargetMs));
    return 0;
  } catch (const std::exception& e) {
    fmt::print("sync_pass: {}\n", e.what());
    return 1;
  }
}
