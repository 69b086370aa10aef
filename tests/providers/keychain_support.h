#pragma once
// Helpers for tests that use the real Secret Service. They run inside a private session bus with
// an unlocked gnome-keyring and skip themselves when there is no session bus.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/keychain.h"
#include "support/test_app.h"

namespace vespra::testing {

// Runs one awaitable to its end on a private io_context.
template <class T>
T await_sync(asio::awaitable<T> op) {
  asio::io_context io;
  auto result = asio::co_spawn(io, std::move(op), asio::use_future);
  io.run();
  return result.get();
}

// "absent", "=" and the value, or "error: " and the sentence, for readable expectations.
inline std::string describe(const std::expected<std::optional<std::string>, std::string>& r) {
  if (!r) return "error: " + r.error();
  return *r ? "=" + **r : "absent";
}

// Calls a command of the application as the page does, with a JSON object of arguments: the
// answer's JSON text, or "error: " and the sentence it failed with.
inline std::string run_command(TestApp& app, const std::string& command, Json args) {
  Answer a = app.call(command, std::move(args));
  if (!a.ok) return "error: " + (a.value.is_string() ? a.value.get<std::string>() : a.value.dump());
  return dump_json(a.value);
}

inline bool has_session_bus() {
  return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
}

#define VESPRA_REQUIRE_KEYRING()             \
  if (!::vespra::testing::has_session_bus()) \
  GTEST_SKIP() << "no session bus: run under dbus-run-session with gnome-keyring"

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Writes an item the way another program would: secret-tool with the given attributes and the
// value's raw bytes (empty and non-UTF-8 values included).
inline void secret_tool_store(std::initializer_list<std::pair<std::string, std::string>> attributes,
                              const std::string& value) {
  std::string cmd = "secret-tool store --label='written by another tool'";
  for (const auto& [k, v] : attributes) cmd += " " + shell_quote(k) + " " + shell_quote(v);
  FILE* p = popen(cmd.c_str(), "w");
  ASSERT_NE(p, nullptr) << cmd;
  fwrite(value.data(), 1, value.size(), p);
  ASSERT_EQ(pclose(p), 0) << cmd << " (is libsecret-tools installed?)";
}

inline void secret_tool_store(const std::string& entry, const std::string& value) {
  secret_tool_store({{"service", "com.holvik.vespra"}, {"account", entry}}, value);
}

// Every value stored for the entry, one per matching item, as secret-tool reports them.
inline int secret_tool_count(const std::string& entry) {
  std::string cmd = "secret-tool search --all service com.holvik.vespra account " + shell_quote(entry) +
                    " 2>/dev/null | grep -c '^\\[/'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  int n = -1;
  if (fscanf(p, "%d", &n) != 1) n = -1;
  pclose(p);
  return n;
}

// Removes the entries a test touches, before and after it.
inline void clear_entries(Keychain& keychain, const std::vector<std::string>& entries) {
  for (const auto& e : entries) {
    auto r = await_sync(keychain_write(keychain, e, ""));
    ASSERT_TRUE(r.has_value()) << r.error();
  }
}

}  // namespace vespra::testing
