#pragma once
// The sync engine as a computer runs it: a library file made by the library's migrations, its pool,
// the real HTTP layer against the fake sync service, and a credential store of the device's own
// (in memory: every device of a test keeps its own refresh token, as separate computers do).
#include <array>
#include <thread>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "auth/auth_state.h"
#include "fakes/sync_service.h"
#include "lib/library_migrations.h"
#include "platform/json.h"
#include "platform/async_test_support.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "plugins/sql/connection.h"
#include "plugins/sql/migrator.h"
#include "plugins/sql/pool.h"
#include "support/temp_dir.h"
#include "sync/sync_pass.h"
#include "sync/sync_state.h"
#include "sync/wire_records.h"

namespace vespra::sync::test {

using namespace std::chrono_literals;

// One device's credential store, in memory.
inline Keychain::Backend memory_store() {
  struct Entries {
    std::mutex mu;
    std::map<std::string, std::string, std::less<>> values;
  };
  auto entries = std::make_shared<Entries>();
  return {
      [entries](std::string_view entry) -> Keychain::ReadResult {
        std::lock_guard lock(entries->mu);
        auto it = entries->values.find(entry);
        if (it == entries->values.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
      },
      [entries](std::string_view entry, std::string_view value) -> Keychain::WriteResult {
        std::lock_guard lock(entries->mu);
        if (value.empty()) entries->values.erase(std::string(entry));
        else entries->values[std::string(entry)] = std::string(value);
        return {};
      }};
}

// A library file brought to the current schema.
inline std::shared_ptr<sql::SqlitePool> migrated_library(const std::filesystem::path& file) {
  {
    auto c = sql::Connection::open(file);
    if (!c) throw std::runtime_error(c.error());
    sql::apply_migrations(*c, library_migrations());
  }
  return std::make_shared<sql::SqlitePool>(sql::PoolOptions{file, 2});
}

// One computer: its library, its sign-in and its sync lock.
class Device {
 public:
  // Signed in to the fake's account unless `signed_in` is false.
  Device(fakes::FakeSyncService& fake, Runtime& runtime, const std::filesystem::path& file, bool signed_in = true)
      : runtime_(runtime), pool(migrated_library(file)) {
    keychain = std::make_shared<Keychain>(memory_store());
    auth = auth::new_auth_state(keychain);
    auth->urls = {fake.base_url(), fake.base_url()};
    if (signed_in) sign_in(fake);
  }
  ~Device() { pool->close(); }

  void sign_in(fakes::FakeSyncService& fake, std::optional<std::string> account = std::nullopt) {
    const std::string token = fake.issue_refresh_token(account);
    auto stored = run<Keychain::WriteResult>([this, token] {
      return keychain_write(*keychain, std::string(auth::kRefreshTokenEntry), token);
    });
    if (!stored) throw std::runtime_error(stored.error());
  }

  template <class T>
  T run(std::function<asio::awaitable<T>()> make, std::chrono::seconds limit = 30s) {
    return ::vespra::test::run_on<T>(runtime_, std::move(make), limit);
  }

  LibraryLookup lookup() {
    return [this]() -> std::expected<std::shared_ptr<sql::SqlitePool>, std::string> {
      if (!library_open) return std::unexpected(std::string("The library isn't open yet."));
      return pool;
    };
  }

  std::expected<SyncSummary, std::string> sync(std::chrono::seconds limit = 30s) {
    return run<std::expected<SyncSummary, std::string>>(
        [this] { return sync_run(state, *auth, lookup()); }, limit);
  }
  std::expected<void, std::string> reset() {
    return run<std::expected<void, std::string>>([this] { return sync_reset(state, lookup()); });
  }
  std::int64_t pending() {
    auto count = run<std::expected<std::int64_t, std::string>>([this] { return sync_pending(lookup()); });
    if (!count) throw std::runtime_error(count.error());
    return *count;
  }

  // Statements straight on the library, as the page runs them (one by itself each).
  void exec(std::string sql, Json values = nullptr) {
    run<sql::ExecResult>([this, sql = std::move(sql), values = std::move(values)] {
      return pool->execute(sql, values);
    });
  }
  OrderedJson select(std::string sql, Json values = nullptr) {
    return run<OrderedJson>([this, sql = std::move(sql), values = std::move(values)] {
      return pool->select(sql, values);
    });
  }
  // The first column of the first row, or null.
  OrderedJson value(std::string sql, Json values = nullptr) {
    OrderedJson rows = select(std::move(sql), std::move(values));
    return rows.empty() ? OrderedJson(nullptr) : rows[0].begin().value();
  }

 private:
  Runtime& runtime_;

 public:
  std::shared_ptr<sql::SqlitePool> pool;
  std::shared_ptr<Keychain> keychain;
  std::shared_ptr<auth::AuthState> auth;
  SyncState state;
  bool library_open = true;
};

inline constexpr const char* kSaved = "2025-01-01T00:00:00.000Z";

// A fixed id in UUID form, different for every n.
inline std::string uuid(int n) {
  return fmt::format("00000000-0000-4000-8000-{:012}", n);
}

inline Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Rows as the page's statements write them (the triggers fire: they are changes to push).
inline void add_folder(Device& d, const std::string& id, const std::string& name,
                       const std::optional<std::string>& parent = std::nullopt, const std::string& at = kSaved) {
  d.exec("INSERT INTO folders (id, name, parent_id, created_at) VALUES (?, ?, ?, ?)",
         Json{id, name, text_or_null(parent), at});
}
inline void add_prompt(Device& d, const std::string& id, const std::string& title, const std::string& content,
                       const std::optional<std::string>& folder = std::nullopt, const std::string& at = kSaved) {
  d.exec(
      "INSERT INTO prompts (id, title, content, folder_id, tags_json, description, is_favorite, use_count, "
      "last_used_at, created_at, updated_at) VALUES (?, ?, ?, ?, '[]', '', 0, 0, NULL, ?, ?)",
      Json{id, title, content, text_or_null(folder), at, at});
}
inline void add_version(Device& d, const std::string& id, const std::string& prompt, const std::string& content,
                        const std::string& at = kSaved) {
  d.exec("INSERT INTO prompt_versions (id, prompt_id, content, created_at) VALUES (?, ?, ?, ?)",
         Json{id, prompt, content, at});
}

// `count` characters of three UTF-8 bytes each.
inline std::string three_byte_text(std::size_t count) {
  std::string out;
  out.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) out += "\u20ac";
  return out;
}

}  // namespace vespra::sync::test

namespace vespra::sync::test {

// Runs `fn` on one of the device's connections inside a transaction (many rows at once).
inline void in_bulk(Device& d, std::function<void(sql::Connection&)> fn) {
  d.run<bool>([&d, fn = std::move(fn)] {
    auto work = [fn](sql::Connection& c) {
      fn(c);
      return true;
    };
    return d.pool->write(std::move(work));
  });
}

// What each push request carried: {folders, prompts, versions, deleted} counts.
using Carried = std::array<std::size_t, 4>;
inline std::vector<Carried> pushes_carried(fakes::FakeSyncService& fake) {
  std::vector<Carried> out;
  for (const Json& r : fake.requests("push")) {
    const Json body = Json::parse(r["body"].get<std::string>());
    out.push_back({body["folders"].size(), body["prompts"].size(), body["versions"].size(), body["deleted"].size()});
  }
  return out;
}

// The ids one push request carried of one list ("folders", "prompts", "versions", "deleted").
inline std::vector<std::string> pushed_ids(fakes::FakeSyncService& fake, const std::string& list) {
  std::vector<std::string> out;
  for (const Json& r : fake.requests("push")) {
    const Json body = Json::parse(r["body"].get<std::string>());
    for (const Json& record : body[list]) out.push_back(record["id"]);
  }
  return out;
}

}  // namespace vespra::sync::test

namespace vespra::sync::test {

// Waits until the fake has seen `n` requests to `route` (the fake tells no one; it is asked).
inline void wait_for_requests(fakes::FakeAccountService& fake, const std::string& route, std::size_t n) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (fake.requests(route).size() < n) {
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("the request did not come");
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace vespra::sync::test
