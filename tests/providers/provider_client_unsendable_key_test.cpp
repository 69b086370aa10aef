// A key holding a line break could smuggle header lines into the request. Such a key is never
// written: the call fails with the provider's sentence, which does not quote the key, and the
// provider receives nothing, not even a connection.
#include <gtest/gtest.h>

#include <string>

#include "providers/wire_support.h"

namespace vespra::wire {
namespace {

struct KeyCase {
  const char* how;
  std::string provider;
  std::string key;
  std::string sentence;
};

TEST_F(WireTest, AKeyWithALineBreakSendsNothing) {
  const std::string cause = "request failed: the API key holds characters that cannot be sent";
  const KeyCase cases[] = {
      // Saving trims only the ends, so a break inside the key survives it.
      {"secret_set", "claude", " sk-ant\r\nX-Injected: 1 \n", "Anthropic " + cause},
      {"secret_set", "openai", "sk-oa\nX-Injected: 1", "OpenAI " + cause},
      {"secret_set", "gemini", "g-key\rX-Injected: 1", "Google " + cause},
      // Another program stored the key with its line end.
      {"raw", "claude", "sk-ant\r\n", "Anthropic " + cause},
      {"custom_endpoint_set", "custom", "ck\r\nX-Injected: 1", "Gateway " + cause},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " + c.provider);
    if (!reaches_fake(c.provider)) continue;
    fakes::FakeHttpServer fake;
    point_cloud_providers_at(fake);
    const std::string how = c.how;
    if (how == "secret_set") {
      ASSERT_EQ(secret_set(c.provider + "_api_key", c.key), "null");
    }
    if (how == "raw") {
      ASSERT_NO_FATAL_FAILURE(store_raw(c.provider + "_api_key", c.key));
    }
    if (how == "custom_endpoint_set") {
      ASSERT_EQ(save_endpoint(fake, "Gateway", c.key), "null");
    }

    auto connection = resolve(c.provider, fake);
    ASSERT_TRUE(connection) << connection.error();
    const Sent sent = send(*connection, "m", "hello", {});
    EXPECT_EQ(sent.status, 0);
    EXPECT_EQ(sent.sentence, c.sentence);
    EXPECT_EQ(fake.connections(), 0u);
  }
}

}  // namespace
}  // namespace vespra::wire
