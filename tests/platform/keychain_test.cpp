#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/keychain.h"
#include "providers/keychain_support.h"

namespace vespra {
namespace {

using testing::await_sync;
using testing::secret_tool_count;
using testing::secret_tool_store;

constexpr const char* kEntry = "vespra_test_entry";

class KeychainStore : public ::testing::Test {
 protected:
  void SetUp() override {
    VESPRA_REQUIRE_KEYRING();
    testing::clear_entries(keychain, {kEntry});
  }
  void TearDown() override {
    if (testing::has_session_bus()) testing::clear_entries(keychain, {kEntry});
  }
  std::string read() { return testing::describe(await_sync(keychain_read(keychain, kEntry))); }
  std::expected<void, std::string> write(std::string v) {
    return await_sync(keychain_write(keychain, kEntry, v));
  }

  Keychain keychain;
};

TEST_F(KeychainStore, ValuesRoundTripExactlyAndTheEmptyValueDeletes) {
  ASSERT_EQ(read(), "absent");
  // Deleting an entry that does not exist succeeds.
  ASSERT_TRUE(write("").has_value());

  for (std::string value :
       {std::string(" \tkey with blanks \n"), std::string("ключ \u3000✓"), std::string("x")}) {
    ASSERT_TRUE(write(value).has_value());
    EXPECT_EQ(read(), "=" + value);
  }
  EXPECT_EQ(secret_tool_count(kEntry), 1) << "a second write must replace the first item, not add one";

  ASSERT_TRUE(write("").has_value());
  EXPECT_EQ(read(), "absent");
  EXPECT_EQ(secret_tool_count(kEntry), 0);
}

TEST_F(KeychainStore, ItemsWrittenByAnotherToolAreTheSameEntry) {
  secret_tool_store(kEntry, "from secret-tool");
  EXPECT_EQ(read(), "=from secret-tool");

  // An empty stored value counts as absent.
  secret_tool_store(kEntry, "");
  EXPECT_EQ(read(), "absent");

  // A value that is not UTF-8 text is a read failure, and the sentence does not carry the value.
  secret_tool_store(kEntry, "\xff\xfe secret");
  EXPECT_EQ(read(),
            "error: Could not read vespra_test_entry from the keychain: the stored value is not UTF-8 text");
}

TEST_F(KeychainStore, AWriteReplacesAnItemThatCarriesMoreAttributes) {
  // Another tool's item with an extra attribute matches our lookup; a plain "replace" store would
  // leave it in place next to ours, and a later read could return the old value.
  secret_tool_store({{"service", "com.holvik.vespra"}, {"account", kEntry}, {"note", "other tool"}}, "old");
  ASSERT_EQ(read(), "=old");
  ASSERT_TRUE(write("new").has_value());
  EXPECT_EQ(read(), "=new");
  EXPECT_EQ(secret_tool_count(kEntry), 1);
  ASSERT_TRUE(write("").has_value());
  EXPECT_EQ(secret_tool_count(kEntry), 0);
}

TEST_F(KeychainStore, AValuePastTheStoreCapNeverGoesOnTheBus) {
  ASSERT_TRUE(write("kept").has_value());
  const auto w = write(std::string(100 << 20, 'k'));
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error(),
            "Could not save vespra_test_entry to the keychain: the value is larger than 8388608 bytes");
  EXPECT_EQ(read(), "=kept");
}

// A bus that cannot be reached makes every call "Keychain unavailable: …". It runs in a fresh
// process so that no connection made by an earlier test is reused.
TEST(KeychainUnreachableDeathTest, ADeadSessionBusMakesTheKeychainUnavailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vespra-dead-bus", 1);
        unsetenv("DISPLAY");
        Keychain keychain;
        auto r = await_sync(keychain_read(keychain, "claude_api_key"));
        auto w = await_sync(keychain_write(keychain, "claude_api_key", "sk-secret"));
        auto d = await_sync(keychain_write(keychain, "claude_api_key", ""));
        std::fprintf(stderr, "read=%s|write=%s|delete=%s|\n", r ? "ok" : r.error().c_str(),
                     w ? "ok" : w.error().c_str(), d ? "ok" : d.error().c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "read=Keychain unavailable: [^|]+\\|write=Keychain unavailable: [^|]+\\|delete=Keychain unavailable: "
      "[^|]+\\|");
}

// A bus that goes away while the application holds its connection never ends the process (GLib's
// shared connection would raise SIGTERM): the next call answers "Keychain unavailable: …". The
// bus is a private dbus-daemon of this process, killed under it.
TEST(KeychainBusClosedDeathTest, ABusThatGoesAwayNeverEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A bare bus: no service files, so nothing is started on it and every call fails at once.
        char config[] = "/tmp/vespra-bus-XXXXXX";
        const int fd = mkstemp(config);
        const std::string rules =
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
            "</policy></busconfig>";
        if (fd < 0 || write(fd, rules.data(), rules.size()) != static_cast<ssize_t>(rules.size()))
          std::exit(3);
        close(fd);
        const std::string command = std::string("dbus-daemon --config-file=") + config +
                                    " --fork --nopidfile --print-address=1 --print-pid=1 2>/dev/null";
        FILE* daemon = popen(command.c_str(), "r");
        char address[512] = {0};
        int pid = 0;
        if (!daemon || !std::fgets(address, sizeof address, daemon) || std::fscanf(daemon, "%d", &pid) != 1) {
          std::fprintf(stderr, "no dbus-daemon\n");
          std::exit(2);
        }
        pclose(daemon);
        unlink(config);
        address[std::strcspn(address, "\n")] = 0;
        setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
        Keychain keychain;
        (void)await_sync(keychain_read(keychain, "claude_api_key"));
        // Whatever else in the process holds the shared connection when the bus goes.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        kill(pid, SIGKILL);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (bus && !g_dbus_connection_is_closed(bus) && std::chrono::steady_clock::now() < until) {
          g_main_context_iteration(nullptr, FALSE);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int i = 0; i < 50; ++i) {  // let the closed signal run, as the main loop would
          g_main_context_iteration(nullptr, FALSE);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        auto r = await_sync(keychain_read(keychain, "claude_api_key"));
        auto w = await_sync(keychain_write(keychain, "claude_api_key", "sk-secret"));
        std::fprintf(stderr, "closed=%d|read=%s|write=%s|\n", bus && g_dbus_connection_is_closed(bus),
                     r ? "ok" : r.error().c_str(), w ? "ok" : w.error().c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "closed=1\\|read=Keychain unavailable: [^|]+\\|write=Keychain unavailable: [^|]+\\|");
}

}  // namespace
}  // namespace vespra
