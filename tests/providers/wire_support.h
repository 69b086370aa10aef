#pragma once
// Provider requests as they leave the process: connections resolved from the real keyring (cloud
// providers pointed at a fake through the test build's address hook), sent with the provider
// client over real sockets to a fake of ours that records the bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "fakes/fake_http_server.h"
#include "platform/http/http_test_support.h"
#include "platform/json.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "providers/catalogue.h"
#include "providers/custom_endpoints.h"
#include "providers/errors.h"
#include "providers/keychain_support.h"
#include "providers/keys.h"
#include "providers/provider_client.h"
#include "providers/requests.h"

namespace vespra::wire {

using providers::Params;
using providers::ProviderConnection;

inline constexpr const char* kEndpointId = "wire-ep-1";
inline constexpr const char* kEndpointPath = "/api/v2";
inline constexpr const char* kHookVars[] = {"VESPRA_TEST_ANTHROPIC_BASE", "VESPRA_TEST_OPENAI_BASE",
                                            "VESPRA_TEST_GEMINI_BASE"};

inline bool is_cloud(const std::string& provider) {
  return provider == "claude" || provider == "openai" || provider == "gemini";
}

// What one chat request came back with: the status, or 0 and the transport sentence; for a
// non-success status the provider's sentence.
struct Sent {
  int status = 0;
  std::string sentence;
};

// Both by value: the coroutine outlives the caller's temporaries.
inline asio::awaitable<Sent> send_chat(http::HttpClient client, ProviderConnection connection,
                                       providers::ChatRequest chat) {
  auto response = co_await client.send(providers::chat_http_request(chat));
  if (!response) co_return Sent{0, providers::transport_error_message(connection, response.error())};
  auto body = co_await response->read_body(providers::kMaxErrorBodyBytes);
  if (!body) co_return Sent{0, providers::transport_error_message(connection, body.error())};
  const int status = response->status();
  if (status >= 200 && status < 300) co_return Sent{status, {}};
  co_return Sent{status, providers::http_status_message(connection.provider_name, status, body->bytes)};
}

// The keyring entries these tests write, emptied before and after each test; the cloud address
// hooks point at the test's fake while it runs.
class WireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VESPRA_REQUIRE_KEYRING();
    testing::clear_entries(keychain, entries());
  }
  void TearDown() override {
    for (const char* var : kHookVars) unsetenv(var);
    if (testing::has_session_bus()) testing::clear_entries(keychain, entries());
  }

  static std::vector<std::string> entries() {
    return {"claude_api_key", "openai_api_key", "gemini_api_key",
            std::string("custom_endpoint:") + kEndpointId};
  }

  // Cloud providers reach a fake only through the address hook of a test build.
  static bool reaches_fake(const std::string& provider) {
#ifdef VESPRA_TEST_HOOKS
    (void)provider;
    return true;
#else
    return !is_cloud(provider);
#endif
  }

  static void point_cloud_providers_at(const fakes::FakeHttpServer& fake) {
    for (const char* var : kHookVars) setenv(var, fake.base_url().c_str(), 1);
  }

  // Stores a raw value in the keyring, as another program may have written it.
  void store_raw(const std::string& entry, const std::string& value) {
    auto written = testing::await_sync(keychain_write(keychain, entry, value));
    ASSERT_TRUE(written.has_value()) << written.error();
  }

  // Saves through the page's command; answers "null" or "error: " and the sentence.
  std::string secret_set(const std::string& name, const std::string& value) {
    return testing::run_command(app, "secret_set", Json{{"name", name}, {"value", value}});
  }

  // Saves the test's endpoint at the fake's address typed with blanks and trailing slashes.
  std::string save_endpoint(const fakes::FakeHttpServer& fake, const std::string& name,
                            std::optional<std::string> api_key) {
    Json args{{"id", kEndpointId},
              {"name", name},
              {"baseUrl", fmt::format(" {}{}// ", fake.base_url(), kEndpointPath)}};
    if (api_key) args["apiKey"] = *api_key;
    return testing::run_command(app, "custom_endpoint_set", std::move(args));
  }

  // The connection the application would resolve for the provider: cloud providers through the
  // hook, the custom endpoint by its id, Ollama by the fake's address typed with blanks and "/".
  std::expected<ProviderConnection, std::string> resolve(const std::string& provider,
                                                         const fakes::FakeHttpServer& fake) {
    std::optional<std::string> endpoint, ollama;
    if (provider == "custom") endpoint = kEndpointId;
    if (provider == "ollama") ollama = " " + fake.base_url() + "/ ";
    return testing::await_sync(providers::resolve_provider(keychain, provider, endpoint, ollama));
  }

  Sent send(const ProviderConnection& connection, const std::string& model, const std::string& prompt,
            const Params& params) {
    auto chat = providers::build_chat_request(connection, model, prompt, params);
    if (!chat) return Sent{0, chat.error()};
    const auto client = providers::build_provider_client();
    return test::run_on<Sent>(runtime, [&] { return send_chat(client, connection, *chat); });
  }

  testing::TestApp app;
  Keychain& keychain = app.app().state<Keychain>();
  Runtime runtime{2};
};

}  // namespace vespra::wire
