#include <gtest/gtest.h>

#include <string>

#include "providers/keychain_support.h"
#include "providers/keys.h"

namespace vespra::providers {
namespace {

using testing::await_sync;
using testing::describe;
using testing::run_command;

class SecretCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    VESPRA_REQUIRE_KEYRING();
    testing::clear_entries(keychain, kEntries);
  }
  void TearDown() override {
    if (testing::has_session_bus()) testing::clear_entries(keychain, kEntries);
  }

  std::string set(Json args) {
    return run_command(app, "secret_set", std::move(args));
  }
  std::string status() {
    return run_command(app, "secret_status", Json::object());
  }
  std::string stored(const std::string& entry) {
    return describe(await_sync(keychain_read(keychain, entry)));
  }

  // The account's refresh token is left alone: other tests own it.
  const std::vector<std::string> kEntries = {"claude_api_key", "openai_api_key", "gemini_api_key",
                                             "custom_endpoint:abc"};
  testing::TestApp app;
  Keychain& keychain = app.app().state<Keychain>();
};

TEST_F(SecretCommands, SetTrimsStoresAndDeletes) {
  EXPECT_EQ(status(), R"({"claude_api_key":false,"gemini_api_key":false,"openai_api_key":false})");

  EXPECT_EQ(set({{"name", "claude_api_key"}, {"value", " \u00A0sk-ant-123\u2003\n"}}), "null");
  EXPECT_EQ(stored("claude_api_key"), "=sk-ant-123");
  EXPECT_EQ(status(), R"({"claude_api_key":true,"gemini_api_key":false,"openai_api_key":false})");

  // An empty or all-blank value deletes the key; deleting a key that is not there succeeds.
  EXPECT_EQ(set({{"name", "claude_api_key"}, {"value", "\u3000 \t"}}), "null");
  EXPECT_EQ(stored("claude_api_key"), "absent");
  EXPECT_EQ(set({{"name", "claude_api_key"}, {"value", ""}}), "null");
  EXPECT_EQ(status(), R"({"claude_api_key":false,"gemini_api_key":false,"openai_api_key":false})");
}

TEST_F(SecretCommands, OnlyTheThreeKeyNamesCanBeSet) {
  ASSERT_TRUE(await_sync(keychain_write(keychain, "custom_endpoint:abc", "{}")).has_value());
  for (std::string name :
       {"holvik_refresh_token", "custom_endpoint:abc", "Claude_api_key", "claude_api_key ", ""}) {
    EXPECT_EQ(set({{"name", name}, {"value", "x"}}), "error: Unknown secret \"" + name + "\"");
  }
  EXPECT_EQ(stored("custom_endpoint:abc"), "={}");
  EXPECT_EQ(stored("claude_api_key"), "absent");
  EXPECT_EQ(describe(await_sync(read_api_key(keychain, "holvik_refresh_token"))),
            "error: Unknown secret \"holvik_refresh_token\"");
}

TEST_F(SecretCommands, StatusFollowsWhatAnotherToolStored) {
  // An entry holding the empty text counts as absent; a padded key is present and kept as stored.
  testing::secret_tool_store("claude_api_key", "");
  testing::secret_tool_store("gemini_api_key", "  g-key  ");
  EXPECT_EQ(status(), R"({"claude_api_key":false,"gemini_api_key":true,"openai_api_key":false})");
  EXPECT_EQ(describe(await_sync(read_api_key(keychain, "gemini_api_key"))), "=  g-key  ");

  // One failed read fails the whole command, although the keys before it read fine.
  testing::secret_tool_store("claude_api_key", "sk-ant");
  testing::secret_tool_store("openai_api_key", "\xc3\x28");
  EXPECT_EQ(status(),
            "error: Could not read openai_api_key from the keychain: the stored value is not UTF-8 text");
}

TEST_F(SecretCommands, ArgumentsAreReadInOrder) {
  EXPECT_EQ(
      set({{"value", "x"}}),
      "error: invalid args `name` for command `secret_set`: command secret_set missing required key name");
  EXPECT_EQ(
      set({{"name", "claude_api_key"}, {"value", 5}}),
      "error: invalid args `value` for command `secret_set`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(stored("claude_api_key"), "absent");
}

}  // namespace
}  // namespace vespra::providers
