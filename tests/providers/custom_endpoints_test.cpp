/*
 * Runs the custom endpoint commands through a TestApp against the session's keychain, and checks
 * the answer as well as the record left behind. The helpers set, remove and status go through the
 * command dispatch, while stored reads the entry directly and secret_tool_store plants records
 * that the commands did not write. Entries outlive a test, so the fixture clears its three ids
 * before and after each one. Answers are compared as text: "null" for a success without a result,
 * "error: " and a sentence for a failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "providers/custom_endpoints.h"
#include "providers/keychain_support.h"

namespace vespra::providers {
namespace {

using testing::await_sync;
using testing::describe;
using testing::run_command;

// Both a status call and a save without a key give this sentence when a record can't be parsed.
constexpr const char* kUnreadable =
    "error: A custom endpoint in the keychain is unreadable; save it again in Settings";

class EndpointCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to come before the first keychain call, which is the clearing just below.
    VESPRA_REQUIRE_KEYRING();
    testing::clear_entries(keychain,
                           {"custom_endpoint:ep-1", "custom_endpoint:ep-2", "custom_endpoint:ep-3"});
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp failed or skipped, so the keychain is touched only
    // if there is a session bus.
    if (testing::has_session_bus())
      testing::clear_entries(keychain,
                             {"custom_endpoint:ep-1", "custom_endpoint:ep-2", "custom_endpoint:ep-3"});
  }

  std::string set(Json args) {
    return run_command(app, "custom_endpoint_set", std::move(args));
  }
  std::string remove(std::string id) {
    return run_command(app, "custom_endpoint_remove", Json{{"id", id}});
  }
  std::string status(Json ids) {
    return run_command(app, "custom_endpoint_status", Json{{"ids", ids}});
  }
  // Gives "absent" when there is no entry, otherwise "=" and the exact stored text.
  std::string stored(const std::string& id) {
    return describe(await_sync(keychain_read(keychain, "custom_endpoint:" + id)));
  }

  testing::TestApp app;
  // Refers to state inside app, so it must stay declared after app: members are initialised in
  // declaration order.
  Keychain& keychain = app.app().state<Keychain>();
};

TEST_F(EndpointCommands, SaveStoresTheExactRecord) {
  // Trimming covers Unicode spaces too: the no-break space and the ideographic space around the
  // name go, the space inside it stays. The address loses its blanks and both trailing slashes.
  EXPECT_EQ(set({{"id", "ep-1"},
                 {"name", " \u00A0Local LLM\u3000"},
                 {"baseUrl", "  http://localhost:8080/v1// "},
                 {"apiKey", "\tsk-local \n"}}),
            "null");
  EXPECT_EQ(stored("ep-1"),
            R"(={"name":"Local LLM","base_url":"http://localhost:8080/v1","api_key":"sk-local"})");
  // An id asked for twice appears once in the answer. True means that a key is stored, not merely
  // a record: further down, a record with an empty key gives false.
  EXPECT_EQ(status(Json::array({"ep-1", "ep-2", "ep-1"})), R"({"ep-1":true,"ep-2":false})");
  EXPECT_EQ(status(Json::array()), "{}");
}

TEST_F(EndpointCommands, AStoredKeyCarriesOverOnlyToTheSameAddress) {
  const std::string base = "http://gw.example/v1";
  ASSERT_EQ(set({{"id", "ep-1"}, {"name", "GW"}, {"baseUrl", base}, {"apiKey", "k1"}}), "null");

  // Key not given (absent or null), same address typed with a trailing slash: the key stays.
  EXPECT_EQ(set({{"id", "ep-1"}, {"name", "GW 2"}, {"baseUrl", base + "/"}}), "null");
  // The name is replaced while k1 stays. Addresses are compared after cleaning, so the one typed
  // with a slash equals the stored one.
  EXPECT_EQ(stored("ep-1"), R"(={"name":"GW 2","base_url":"http://gw.example/v1","api_key":"k1"})");
  EXPECT_EQ(set({{"id", "ep-1"}, {"name", "GW 2"}, {"baseUrl", base}, {"apiKey", nullptr}}), "null");
  EXPECT_EQ(status(Json::array({"ep-1"})), R"({"ep-1":true})");

  // Another address (even one differing only in case) drops the key rather than send it there.
  EXPECT_EQ(set({{"id", "ep-1"}, {"name", "GW 2"}, {"baseUrl", "http://GW.example/v1"}}), "null");
  EXPECT_EQ(stored("ep-1"), R"(={"name":"GW 2","base_url":"http://GW.example/v1","api_key":""})");
  EXPECT_EQ(status(Json::array({"ep-1"})), R"({"ep-1":false})");

  // A blank key given means no key, also over a stored one.
  ASSERT_EQ(set({{"id", "ep-2"}, {"name", ""}, {"baseUrl", base}, {"apiKey", "k2"}}), "null");
  // The em space is trimmed as well, which leaves an empty key. That differs from an absent one:
  // absent would keep k2, blank clears it.
  EXPECT_EQ(set({{"id", "ep-2"}, {"name", ""}, {"baseUrl", base}, {"apiKey", " \u2003 "}}), "null");
  EXPECT_EQ(stored("ep-2"), R"(={"name":"","base_url":"http://gw.example/v1","api_key":""})");
}

TEST_F(EndpointCommands, BadAddressesAndIdsWriteNothing) {
  EXPECT_EQ(set({{"id", "ep-1"}, {"name", "x"}, {"baseUrl", "localhost:11434"}, {"apiKey", "k"}}),
            "error: \"localhost:11434\" must be an http:// or https:// URL");
  // The address is checked before the id.
  EXPECT_EQ(set({{"id", "bad id"}, {"name", "x"}, {"baseUrl", "http://h?x=1"}, {"apiKey", "k"}}),
            "error: \"http://h?x=1\" must not have a query or fragment");
  const std::string id65(65, 'a');
  // Saving with or without a key, removing and asking for status all refuse a bad id with the same
  // sentence. In status, one bad id fails the call although ep-1 beside it is valid.
  for (const std::string& id : {std::string(), id65, std::string("ep_1"), std::string("ep 1")}) {
    const std::string sentence = "error: \"" + id + "\" is not a valid endpoint id";
    EXPECT_EQ(set({{"id", id}, {"name", "x"}, {"baseUrl", "http://h"}, {"apiKey", "k"}}), sentence);
    EXPECT_EQ(set({{"id", id}, {"name", "x"}, {"baseUrl", "http://h"}}), sentence);
    EXPECT_EQ(remove(id), sentence);
    EXPECT_EQ(status(Json::array({"ep-1", id})), sentence);
  }
  // The first refused save used this valid id, so a write made before the address check would show
  // up here.
  EXPECT_EQ(stored("ep-1"), "absent");
}

TEST_F(EndpointCommands, RecordsWrittenByAnotherTool) {
  // No api_key field at all is a readable record without a key, hence false for ep-1; the null one
  // stored further down is unreadable.
  testing::secret_tool_store("custom_endpoint:ep-1", R"({"base_url":"http://h","name":"N","extra":[1]})");
  testing::secret_tool_store("custom_endpoint:ep-2", R"({"name":"N","base_url":"http://h","api_key":"k"})");
  testing::secret_tool_store("custom_endpoint:ep-3", "");
  EXPECT_EQ(status(Json::array({"ep-1", "ep-2", "ep-3"})), R"({"ep-1":false,"ep-2":true,"ep-3":false})");

  // One unreadable record fails the whole status call.
  testing::secret_tool_store("custom_endpoint:ep-3", R"({"name":"N","base_url":"http://h","api_key":null})");
  EXPECT_EQ(status(Json::array({"ep-1", "ep-2", "ep-3"})), kUnreadable);
}

TEST_F(EndpointCommands, SavingWithAKeyRepairsAnUnreadableRecord) {
  testing::secret_tool_store("custom_endpoint:ep-1", R"({"name":"N","base_url":"http://h"} trailing)");
  // Without a key the stored record must be read, and it cannot be.
  EXPECT_EQ(set({{"id", "ep-1"}, {"name", "N"}, {"baseUrl", "http://h"}}), kUnreadable);
  // With a key given there is nothing to carry over, so the broken record is simply overwritten.
  EXPECT_EQ(set({{"id", "ep-1"}, {"name", "N"}, {"baseUrl", "http://h"}, {"apiKey", "k"}}), "null");
  EXPECT_EQ(stored("ep-1"), R"(={"name":"N","base_url":"http://h","api_key":"k"})");
}

TEST_F(EndpointCommands, RemoveNeverReadsTheRecordAndRepeats) {
  testing::secret_tool_store("custom_endpoint:ep-1", "not json");
  EXPECT_EQ(remove("ep-1"), "null");
  EXPECT_EQ(stored("ep-1"), "absent");
  // Nothing is stored by now, and removing it still succeeds.
  EXPECT_EQ(remove("ep-1"), "null");
}

}  // namespace
}  // namespace vespra::providers
