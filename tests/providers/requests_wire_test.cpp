// Each provider kind's chat request, byte for byte as the provider receives it: the connection
// resolved as a run resolves it, the request built and sent through the real HTTP layer.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "providers/wire_support.h"

namespace vespra::wire {
namespace {

// Umlauts, quotes, a placeholder left as typed, a line break and an emoji: sent as raw UTF-8.
const std::string kPrompt = "Grüße an \"{{name}}\"\n😀";
const std::string kUser = R"({"content":"Grüße an \"{{name}}\"\n😀","role":"user"})";
const std::string kSystem = R"({"content":"Be brief","role":"system"})";
const std::string kGeminiUser = R"({"parts":[{"text":"Grüße an \"{{name}}\"\n😀"}],"role":"user"})";

struct WireCase {
  const char* name;
  std::string provider;
  // Cloud: the keyring value as stored (none: no entry). custom: the apiKey given to
  // custom_endpoint_set (none: not given). ollama: unused.
  std::optional<std::string> key;
  std::string model;
  Params params;
  std::string target;   // request line target
  std::string headers;  // the provider's header lines, between the content type and the length
  std::string body;
};

class ChatOnTheWire : public WireTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(ChatOnTheWire, ExactBytes) {
  const WireCase& c = GetParam();
  if (!reaches_fake(c.provider)) GTEST_SKIP() << "cloud providers reach a fake only in a test-hooks build";
  fakes::FakeHttpServer fake;
  point_cloud_providers_at(fake);
  if (is_cloud(c.provider) && c.key) {
    ASSERT_NO_FATAL_FAILURE(store_raw(c.provider + "_api_key", *c.key));
  }
  if (c.provider == "custom") {
    ASSERT_EQ(save_endpoint(fake, "", c.key), "null");
  }

  auto connection = resolve(c.provider, fake);
  ASSERT_TRUE(connection) << connection.error();
  const Sent sent = send(*connection, c.model, kPrompt, c.params);
  ASSERT_EQ(sent.status, 200) << sent.sentence;

  ASSERT_TRUE(fake.wait_for_requests(1));
  const auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].raw, fmt::format("POST {} HTTP/1.1\r\n"
                                     "Host: 127.0.0.1:{}\r\n"
                                     "Accept: */*\r\n"
                                     "content-type: application/json\r\n"
                                     "{}"
                                     "Content-Length: {}\r\n\r\n{}",
                                     c.target, fake.port(), c.headers, c.body.size(), c.body));
}

const std::string kAnthropicVersion = "anthropic-version: 2023-06-01\r\n";

INSTANTIATE_TEST_SUITE_P(
    Kinds, ChatOnTheWire,
    ::testing::Values(
        // A key another tool stored with blanks around it goes out as stored.
        WireCase{
            "claude_bare",
            "claude",
            " sk-ant-1 ",
            "claude-sonnet-4-5",
            {},
            "/v1/messages",
            "x-api-key:  sk-ant-1 \r\n" + kAnthropicVersion,
            R"({"max_tokens":8192,"messages":[)" + kUser + R"(],"model":"claude-sonnet-4-5","stream":true})"},
        WireCase{
            "claude_full", "claude", "sk-ant-1", "claude-x", Params{"Be brief", 1.0, 0.5, 500},
            "/v1/messages", "x-api-key: sk-ant-1\r\n" + kAnthropicVersion,
            R"({"max_tokens":500,"messages":[)" + kUser +
                R"(],"model":"claude-x","stream":true,"system":"Be brief","temperature":1.0,"top_p":0.5})"},
        WireCase{"openai_bare",
                 "openai",
                 "sk-oa",
                 "gpt-4.1",
                 {},
                 "/v1/chat/completions",
                 "authorization: Bearer sk-oa\r\n",
                 R"({"messages":[)" + kUser +
                     R"(],"model":"gpt-4.1","stream":true,"stream_options":{"include_usage":true}})"},
        WireCase{
            "openai_blank_system_zero_temperature", "openai", "sk-oa", "o3", Params{" \n\t", 0.0, {}, 100},
            "/v1/chat/completions", "authorization: Bearer sk-oa\r\n",
            R"({"max_completion_tokens":100,"messages":[)" + kUser +
                R"(],"model":"o3","stream":true,"stream_options":{"include_usage":true},"temperature":0.0})"},
        WireCase{"gemini_prefixed_bare",
                 "gemini",
                 "g-key",
                 "models/gemini-2.5-flash",
                 {},
                 "/v1beta/models/gemini-2.5-flash:streamGenerateContent?alt=sse",
                 "x-goog-api-key: g-key\r\n",
                 R"({"contents":[)" + kGeminiUser + "]}"},
        WireCase{
            "gemini_system_top_p", "gemini", "g-key", "gemini-2.5-pro", Params{"Be brief", {}, 1.0, {}},
            "/v1beta/models/gemini-2.5-pro:streamGenerateContent?alt=sse", "x-goog-api-key: g-key\r\n",
            R"({"contents":[)" + kGeminiUser +
                R"(],"generationConfig":{"topP":1.0},"systemInstruction":{"parts":[{"text":"Be brief"}]}})"},
        // The endpoint's key was given with blanks and saved trimmed; the model id is not checked.
        WireCase{"custom_key_full", "custom", " ck-1\n", "any model/id?", Params{"Be brief", 0.7, 0.9, 64},
                 "/api/v2/chat/completions", "authorization: Bearer ck-1\r\n",
                 R"({"max_tokens":64,"messages":[)" + kSystem + "," + kUser +
                     R"(],"model":"any model/id?","stream":true,"stream_options":{"include_usage":true},)"
                     R"("temperature":0.7,"top_p":0.9})"},
        WireCase{"custom_no_key",
                 "custom",
                 std::nullopt,
                 "m",
                 {},
                 "/api/v2/chat/completions",
                 "",
                 R"({"messages":[)" + kUser +
                     R"(],"model":"m","stream":true,"stream_options":{"include_usage":true}})"},
        WireCase{"ollama_bare",
                 "ollama",
                 std::nullopt,
                 "llama3.2:3b",
                 {},
                 "/api/chat",
                 "",
                 R"({"messages":[)" + kUser + R"(],"model":"llama3.2:3b","options":{},"stream":true})"},
        WireCase{
            "ollama_full", "ollama", std::nullopt, "llama3.2", Params{"Be brief", 2.0, 0.25, 4294967295u},
            "/api/chat", "",
            R"({"messages":[)" + kSystem + "," + kUser +
                R"(],"model":"llama3.2","options":{"num_predict":4294967295,"temperature":2.0,"top_p":0.25},)"
                R"("stream":true})"}),
    [](const ::testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vespra::wire
