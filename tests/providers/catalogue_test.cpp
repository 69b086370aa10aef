#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "providers/catalogue.h"
#include "providers/keychain_support.h"

namespace vespra::providers {
namespace {

using std::chrono::seconds;
using testing::await_sync;

// A connection, or the error sentence, as one comparable text.
std::string show(const std::expected<ProviderConnection, std::string>& r) {
  if (!r) return "error: " + r.error();
  return fmt::format("{} | {} | {} | {}s/{}s | {}", r->provider_name, r->base_url,
                     r->api_key ? "key=" + *r->api_key : std::string("no key"),
                     std::chrono::duration_cast<seconds>(r->first_answer_limit).count(),
                     std::chrono::duration_cast<seconds>(r->read_limit).count(), provider_id(r->kind));
}

std::string resolve(Keychain& k, std::string provider, std::optional<std::string> endpoint = std::nullopt,
                    std::optional<std::string> ollama = std::nullopt) {
  return show(await_sync(resolve_provider(k, std::move(provider), std::move(endpoint), std::move(ollama))));
}

// Needs no credential store: ids that are not providers, and Ollama addresses.
TEST(ResolveProvider, UnknownIdsAndOllamaAddresses) {
  Keychain k;
  EXPECT_EQ(resolve(k, "Claude"), "error: Unknown provider \"Claude\"");
  EXPECT_EQ(resolve(k, " claude"), "error: Unknown provider \" claude\"");
  EXPECT_EQ(resolve(k, ""), "error: Unknown provider \"\"");

  const std::string local = "Ollama | http://localhost:11434 | no key | 300s/300s | ollama";
  EXPECT_EQ(resolve(k, "ollama"), local);
  EXPECT_EQ(resolve(k, "ollama", std::nullopt, ""), local);
  EXPECT_EQ(resolve(k, "ollama", std::nullopt, " \u00A0\t"), local);
  EXPECT_EQ(resolve(k, "ollama", "ignored-endpoint", " http://gpu-box:11434/ "),
            "Ollama | http://gpu-box:11434 | no key | 300s/300s | ollama");
  EXPECT_EQ(resolve(k, "ollama", std::nullopt, " gpu-box:11434 "),
            "error: \"gpu-box:11434\" must be an http:// or https:// URL");
  EXPECT_EQ(resolve(k, "ollama", std::nullopt, "ftp://gpu-box"),
            "error: \"ftp://gpu-box\" must be an http:// or https:// URL");
  EXPECT_EQ(resolve(k, "ollama", std::nullopt, "http://gpu-box:11434/?x"),
            "error: \"http://gpu-box:11434/?x\" must not have a query or fragment");
}

TEST(ResolveProvider, CloudBasesAndTheTestOverride) {
  unsetenv("VESPRA_TEST_ANTHROPIC_BASE");
  EXPECT_EQ(cloud_base_url(ProviderKind::claude), "https://api.anthropic.com");
  EXPECT_EQ(cloud_base_url(ProviderKind::openai), "https://api.openai.com");
  EXPECT_EQ(cloud_base_url(ProviderKind::gemini), "https://generativelanguage.googleapis.com");
#ifdef VESPRA_TEST_HOOKS
  // Only a loopback address with a port may stand in for a provider.
  for (const char* refused : {"http://localhost:4321", "http://127.0.0.1:4321/", "https://127.0.0.1:4321",
                              "http://127.0.0.1:", "http://127.0.0.1:0", "http://127.0.0.1:65536",
                              "http://127.0.0.1:43x", "http://127.0.0.1:4321@evil.example"}) {
    setenv("VESPRA_TEST_ANTHROPIC_BASE", refused, 1);
    EXPECT_EQ(cloud_base_url(ProviderKind::claude), "https://api.anthropic.com") << refused;
  }
  setenv("VESPRA_TEST_ANTHROPIC_BASE", "http://127.0.0.1:4321", 1);
  EXPECT_EQ(cloud_base_url(ProviderKind::claude), "http://127.0.0.1:4321");
  EXPECT_EQ(cloud_base_url(ProviderKind::openai), "https://api.openai.com");
  unsetenv("VESPRA_TEST_ANTHROPIC_BASE");
#endif
}

class ResolveWithStore : public ::testing::Test {
 protected:
  void SetUp() override {
    VESPRA_REQUIRE_KEYRING();
    unsetenv("VESPRA_TEST_ANTHROPIC_BASE");
    unsetenv("VESPRA_TEST_OPENAI_BASE");
    unsetenv("VESPRA_TEST_GEMINI_BASE");
    testing::clear_entries(keychain, kEntries);
  }
  void TearDown() override {
    if (testing::has_session_bus()) testing::clear_entries(keychain, kEntries);
  }
  const std::vector<std::string> kEntries = {"claude_api_key", "openai_api_key", "gemini_api_key",
                                             "custom_endpoint:ep-1"};
  Keychain keychain;
};

TEST_F(ResolveWithStore, CloudProvidersNeedAStoredKey) {
  EXPECT_EQ(resolve(keychain, "claude"), "error: No Anthropic API key. Add one in Settings.");
  EXPECT_EQ(resolve(keychain, "openai"), "error: No OpenAI API key. Add one in Settings.");
  EXPECT_EQ(resolve(keychain, "gemini"), "error: No Google API key. Add one in Settings.");

  // Stored by another tool: an empty value is no key; blanks around a key are sent as stored.
  testing::secret_tool_store("claude_api_key", "");
  EXPECT_EQ(resolve(keychain, "claude"), "error: No Anthropic API key. Add one in Settings.");
  testing::secret_tool_store("claude_api_key", " sk-ant \n");
  EXPECT_EQ(resolve(keychain, "claude"),
            "Anthropic | https://api.anthropic.com | key= sk-ant \n | 60s/120s | claude");

  // gemini ignores an endpoint id and an Ollama address.
  testing::secret_tool_store("gemini_api_key", "g");
  EXPECT_EQ(resolve(keychain, "gemini", "ep-1", "http://localhost:1"),
            "Google | https://generativelanguage.googleapis.com | key=g | 60s/120s | gemini");

  testing::secret_tool_store("openai_api_key", "\xff");
  EXPECT_EQ(resolve(keychain, "openai"),
            "error: Could not read openai_api_key from the keychain: the stored value is not UTF-8 text");
}

TEST_F(ResolveWithStore, CustomEndpoints) {
  EXPECT_EQ(resolve(keychain, "custom"), "error: This model has no endpoint");
  EXPECT_EQ(resolve(keychain, "custom", ""), "error: \"\" is not a valid endpoint id");
  EXPECT_EQ(resolve(keychain, "custom", "ep-1"),
            "error: This custom endpoint was removed. Pick another model.");

  testing::secret_tool_store("custom_endpoint:ep-1",
                             R"({"name":"","base_url":"http://box:8000/v1","api_key":""})");
  EXPECT_EQ(resolve(keychain, "custom", "ep-1", "http://ignored"),
            "Custom endpoint | http://box:8000/v1 | no key | 300s/300s | custom");
  testing::secret_tool_store("custom_endpoint:ep-1",
                             R"({"name":" Box ","base_url":"http://box:8000/v1","api_key":"k"})");
  // The stored name is used as stored.
  EXPECT_EQ(resolve(keychain, "custom", "ep-1"), " Box  | http://box:8000/v1 | key=k | 300s/300s | custom");
  testing::secret_tool_store("custom_endpoint:ep-1", R"({"name":"Box"})");
  EXPECT_EQ(resolve(keychain, "custom", "ep-1"),
            "error: A custom endpoint in the keychain is unreadable; save it again in Settings");
}

}  // namespace
}  // namespace vespra::providers
