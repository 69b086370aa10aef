#include "providers/requests.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vespra::providers {
namespace {

ProviderConnection connection(ProviderKind kind, std::optional<std::string> key = std::nullopt) {
  return ProviderConnection{"Name",
                            "https://api.example.com/base",
                            std::move(key),
                            std::chrono::seconds(60),
                            std::chrono::seconds(120),
                            kind};
}

Params full_params() {
  return Params{"Be brief", 1.0, 0.25, 100};
}

struct RequestCase {
  const char* name;
  ProviderKind kind;
  std::optional<std::string> key;
  std::string model;
  Params params;
  std::string url;
  Headers headers;
  std::string body;
};

class ChatRequestBuild : public testing::TestWithParam<RequestCase> {};

TEST_P(ChatRequestBuild, ExactUrlHeadersAndBody) {
  const auto& c = GetParam();
  auto r = build_chat_request(connection(c.kind, c.key), c.model, "Say \"hi\"\n", c.params);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->url, c.url);
  EXPECT_EQ(r->headers, c.headers);
  EXPECT_EQ(body_text(*r), c.body);
}

const std::string kUser = R"({"content":"Say \"hi\"\n","role":"user"})";
const std::string kSystem = R"({"content":"Be brief","role":"system"})";

INSTANTIATE_TEST_SUITE_P(
    Cases, ChatRequestBuild,
    testing::Values(
        RequestCase{"claude_bare",
                    ProviderKind::claude,
                    "sk-1",
                    "claude-x",
                    {},
                    "https://api.example.com/base/v1/messages",
                    {{"x-api-key", "sk-1"}, {"anthropic-version", "2023-06-01"}},
                    R"({"max_tokens":8192,"messages":[)" + kUser + R"(],"model":"claude-x","stream":true})"},
        RequestCase{
            "claude_full",
            ProviderKind::claude,
            "sk-1",
            "claude-x",
            full_params(),
            "https://api.example.com/base/v1/messages",
            {{"x-api-key", "sk-1"}, {"anthropic-version", "2023-06-01"}},
            R"({"max_tokens":100,"messages":[)" + kUser +
                R"(],"model":"claude-x","stream":true,"system":"Be brief","temperature":1.0,"top_p":0.25})"},
        RequestCase{"claude_no_key_blank_system",
                    ProviderKind::claude,
                    std::nullopt,
                    "c",
                    Params{" \t\n", {}, {}, 500},
                    "https://api.example.com/base/v1/messages",
                    {{"anthropic-version", "2023-06-01"}},
                    R"({"max_tokens":500,"messages":[)" + kUser + R"(],"model":"c","stream":true})"},
        RequestCase{"openai_bare",
                    ProviderKind::openai,
                    "sk-2",
                    "gpt-x",
                    {},
                    "https://api.example.com/base/v1/chat/completions",
                    {{"authorization", "Bearer sk-2"}},
                    R"({"messages":[)" + kUser +
                        R"(],"model":"gpt-x","stream":true,"stream_options":{"include_usage":true}})"},
        RequestCase{"openai_full",
                    ProviderKind::openai,
                    "sk-2",
                    "gpt-x",
                    full_params(),
                    "https://api.example.com/base/v1/chat/completions",
                    {{"authorization", "Bearer sk-2"}},
                    R"({"max_completion_tokens":100,"messages":[)" + kSystem + "," + kUser +
                        R"(],"model":"gpt-x","stream":true,"stream_options":{"include_usage":true},)"
                        R"("temperature":1.0,"top_p":0.25})"},
        RequestCase{"openai_empty_key",
                    ProviderKind::openai,
                    "",
                    "gpt-x",
                    Params{"  ", {}, {}, {}},
                    "https://api.example.com/base/v1/chat/completions",
                    {},
                    R"({"messages":[)" + kUser +
                        R"(],"model":"gpt-x","stream":true,"stream_options":{"include_usage":true}})"},
        RequestCase{"custom_full",
                    ProviderKind::custom,
                    "k",
                    "any model/id?",
                    full_params(),
                    "https://api.example.com/base/chat/completions",
                    {{"authorization", "Bearer k"}},
                    R"({"max_tokens":100,"messages":[)" + kSystem + "," + kUser +
                        R"(],"model":"any model/id?","stream":true,"stream_options":{"include_usage":true},)"
                        R"("temperature":1.0,"top_p":0.25})"},
        RequestCase{
            "custom_no_key",
            ProviderKind::custom,
            std::nullopt,
            "m",
            Params{{}, 0.7, {}, {}},
            "https://api.example.com/base/chat/completions",
            {},
            R"({"messages":[)" + kUser +
                R"(],"model":"m","stream":true,"stream_options":{"include_usage":true},"temperature":0.7})"},
        RequestCase{"gemini_bare",
                    ProviderKind::gemini,
                    "g-1",
                    "gemini-2.5-pro",
                    {},
                    "https://api.example.com/base/v1beta/models/gemini-2.5-pro:streamGenerateContent?alt=sse",
                    {{"x-goog-api-key", "g-1"}},
                    R"({"contents":[{"parts":[{"text":"Say \"hi\"\n"}],"role":"user"}]})"},
        RequestCase{"gemini_prefixed_full",
                    ProviderKind::gemini,
                    std::nullopt,
                    "models/gemini-x_1:exp",
                    full_params(),
                    "https://api.example.com/base/v1beta/models/gemini-x_1:exp:streamGenerateContent?alt=sse",
                    {},
                    R"({"contents":[{"parts":[{"text":"Say \"hi\"\n"}],"role":"user"}],)"
                    R"("generationConfig":{"maxOutputTokens":100,"temperature":1.0,"topP":0.25},)"
                    R"("systemInstruction":{"parts":[{"text":"Be brief"}]}})"},
        RequestCase{
            "gemini_top_p_only",
            ProviderKind::gemini,
            "g",
            "g",
            Params{{}, {}, 1.0, {}},
            "https://api.example.com/base/v1beta/models/g:streamGenerateContent?alt=sse",
            {{"x-goog-api-key", "g"}},
            R"({"contents":[{"parts":[{"text":"Say \"hi\"\n"}],"role":"user"}],"generationConfig":{"topP":1.0}})"},
        RequestCase{"ollama_bare",
                    ProviderKind::ollama,
                    std::nullopt,
                    "llama3:8b",
                    {},
                    "https://api.example.com/base/api/chat",
                    {},
                    R"({"messages":[)" + kUser + R"(],"model":"llama3:8b","options":{},"stream":true})"},
        RequestCase{"ollama_full",
                    ProviderKind::ollama,
                    std::nullopt,
                    "llama3",
                    full_params(),
                    "https://api.example.com/base/api/chat",
                    {},
                    R"({"messages":[)" + kSystem + "," + kUser +
                        R"(],"model":"llama3","options":{"num_predict":100,"temperature":1.0,"top_p":0.25},)"
                        R"("stream":true})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChatRequestBuild, ValuesKeepTheirForm) {
  // Whole floats keep their fraction, large limits stay integers, text is sent exactly as given.
  Params p{"  sys  ", 2.0, 1e-7, 4294967295u};
  auto r = build_chat_request(connection(ProviderKind::claude, "k"), "m", "\xE2\x82\xAC \t", p);
  ASSERT_TRUE(r);
  EXPECT_EQ(body_text(*r),
            "{\"max_tokens\":4294967295,\"messages\":[{\"content\":\"\xE2\x82\xAC \\t\",\"role\":\"user\"}],"
            "\"model\":\"m\",\"stream\":true,\"system\":\"  sys  \",\"temperature\":2.0,\"top_p\":1e-07}");
}

TEST(ChatRequestBuild, GeminiModelIds) {
  auto url = [](std::string_view id) -> std::string {
    auto r = build_chat_request(connection(ProviderKind::gemini, "k"), id, "p", {});
    return r ? r->url : r.error();
  };
  EXPECT_EQ(url("models/gemini-pro"), url("gemini-pro"));
  EXPECT_EQ(url("models/models/x"), "\"models/models/x\" is not a valid model id");
  for (const char* bad : {"", "models/", "gemini pro", "a/b", "g\xC3\xA9mini", "x?alt=json", "x#y"}) {
    EXPECT_EQ(url(bad), fmt::format("\"{}\" is not a valid model id", bad)) << bad;
  }
  EXPECT_EQ(url("A-z.0_9:x"),
            "https://api.example.com/base/v1beta/models/A-z.0_9:x:streamGenerateContent?alt=sse");
  EXPECT_EQ(url("models"), "https://api.example.com/base/v1beta/models/models:streamGenerateContent?alt=sse");
}

TEST(ProviderHeaders, ByKindAndKey) {
  EXPECT_EQ(provider_headers(connection(ProviderKind::claude, "")),
            (Headers{{"anthropic-version", "2023-06-01"}}));
  EXPECT_EQ(provider_headers(connection(ProviderKind::gemini, std::nullopt)), Headers{});
  EXPECT_EQ(provider_headers(connection(ProviderKind::ollama, "o")),
            (Headers{{"authorization", "Bearer o"}}));
  // A key is carried as stored, blanks included.
  EXPECT_EQ(provider_headers(connection(ProviderKind::openai, " k ")),
            (Headers{{"authorization", "Bearer  k "}}));
}

TEST(BuildChatMessages, SystemOnlyWhenItCounts) {
  EXPECT_EQ(build_chat_messages("p", Params{"\xE3\x80\x80", {}, {}, {}}).dump(),
            R"([{"content":"p","role":"user"}])");
  EXPECT_EQ(build_chat_messages("p", Params{" s", {}, {}, {}}).dump(),
            R"([{"content":" s","role":"system"},{"content":"p","role":"user"}])");
}

}  // namespace
}  // namespace vespra::providers
