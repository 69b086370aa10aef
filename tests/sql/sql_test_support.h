#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <asio/io_context.hpp>

#include "lib/library_migrations.h"
#include "platform/async_test_support.h"
#include "plugins/sql/connection.h"
#include "plugins/sql/migrator.h"

namespace vespra::sql::test {

// Awaits `a` on an io_context of this thread. Before that context goes away, waits until the
// connection thread has let go of its work guard on it (run returns only then).
template <class T>
T run_alone(asio::awaitable<T> a) {
  asio::io_context own;
  struct Drain {
    asio::io_context& io;
    ~Drain() {
      io.restart();
      io.run_for(vespra::test::kFailSafe);
    }
  } drain{own};
  return vespra::test::run_here(own, std::move(a));
}

// A fresh folder under the system temp folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("vespra-sql-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline Connection open_db(const std::filesystem::path& file) {
  auto c = Connection::open(file);
  if (!c) throw std::runtime_error(c.error());
  return std::move(*c);
}

// The library's migrations 1..n.
inline Migrations library_upto(std::int64_t n) {
  Migrations out;
  for (const auto& m : library_migrations())
    if (m.version <= n) out.push_back(m);
  return out;
}

inline std::string text(Connection& c, const std::string& sql, const Json& values = nullptr) {
  auto rows = c.select(sql, values);
  if (rows.empty()) return "<no row>";
  const auto& v = rows[0].begin().value();
  return v.is_string() ? v.get<std::string>() : v.dump();
}

inline std::int64_t number(Connection& c, const std::string& sql, const Json& values = nullptr) {
  return c.select(sql, values).at(0).begin().value().get<std::int64_t>();
}

// Every schema object and every row, as text, to show that nothing changed.
inline std::string dump(Connection& c) {
  std::string out;
  auto objects = c.select("SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
  out += objects.dump() + "\n";
  for (const auto& o : objects) {
    if (o["type"] != "table") continue;
    std::string name = o["name"];
    out += name + ": " + c.select("SELECT * FROM \"" + name + "\" ORDER BY 1").dump() + "\n";
  }
  return out;
}

}  // namespace vespra::sql::test
