#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace
}  // namespace vespra
