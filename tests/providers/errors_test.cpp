#include "providers/errors.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vespra::providers {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kEllipsis = "\xE2\x80\xA6";
const std::string kEuro = "\xE2\x82\xAC";  // three bytes, one character

struct StatusCase {
  const char* name;
  int status;
  std::string body;
  std::string expected;
};

class StatusMessage : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusMessage, Sentence) {
  const auto& c = GetParam();
  EXPECT_EQ(http_status_message("Anthropic", c.status, c.body), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusMessage,
    testing::Values(
        StatusCase{"key_401_with_message", 401,
                   R"({"type":"error","error":{"type":"auth","message":"invalid x-api-key"}})",
                   "Anthropic rejected the API key (401). Check it in Settings: invalid x-api-key"},
        StatusCase{"key_403", 403, "", "Anthropic rejected the API key (403). Check it in Settings"},
        StatusCase{"not_found", 404, "  \n", "Anthropic: model or endpoint not found (404)"},
        StatusCase{"timeout_408", 408, "", "Anthropic timed out (408)"},
        StatusCase{"timeout_504", 504, "", "Anthropic timed out (504)"},
        StatusCase{"too_large", 413, "", "Anthropic: the prompt is too large (413)"},
        StatusCase{"rate_limit_empty_body", 429, "", "Anthropic: rate limit or quota reached (429)"},
        StatusCase{"other_4xx", 422, R"({"detail":"  bad field  "})",
                   "Anthropic rejected the request (422): bad field"},
        StatusCase{"html_502", 502, "\n  <!DOCTYPE html><html><body>Bad gateway</body></html>",
                   "Anthropic is having problems (502)"},
        StatusCase{"redirect_302", 302, "", "Anthropic is having problems (302)"},
        StatusCase{"error_string", 400, R"({"error":"model is required"})",
                   "Anthropic rejected the request (400): model is required"},
        StatusCase{"blank_error_message_then_message", 400, R"({"error":{"message":" "},"message":"use v2"})",
                   "Anthropic rejected the request (400): use v2"},
        StatusCase{"nested_too_deep", 500, R"({"error":{"details":{"message":"deep"}}})",
                   R"(Anthropic is having problems (500): {"error":{"details":{"message":"deep"}}})"},
        StatusCase{"json_not_object", 400, R"( "plain string" )",
                   R"(Anthropic rejected the request (400): "plain string")"},
        StatusCase{"long_detail_uncut", 400, R"({"message":")" + std::string(400, 'm') + R"("})",
                   "Anthropic rejected the request (400): " + std::string(400, 'm')},
        StatusCase{"plain_300", 400, "  " + std::string(300, 'x') + "\n",
                   "Anthropic rejected the request (400): " + std::string(300, 'x')},
        StatusCase{"plain_301", 400, std::string(301, 'x'),
                   "Anthropic rejected the request (400): " + std::string(300, 'x') + kEllipsis},
        StatusCase{"plain_500", 400, std::string(500, 'y'),
                   "Anthropic rejected the request (400): " + std::string(300, 'y') + kEllipsis},
        StatusCase{"multibyte_300", 400, repeat(kEuro, 300),
                   "Anthropic rejected the request (400): " + repeat(kEuro, 300)},
        StatusCase{"multibyte_301", 400, repeat(kEuro, 301),
                   "Anthropic rejected the request (400): " + repeat(kEuro, 300) + kEllipsis},
        // Bytes that are not UTF-8 are read with replacement characters, one each, and never split.
        StatusCase{"invalid_utf8", 500, "oops \xFF\xC3",
                   "Anthropic is having problems (500): oops \xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProviderErrorDetail, ParsedEventFallsBackToCompactText) {
  EXPECT_EQ(provider_error_detail(Json::parse(R"({"error": {"message": " Overloaded "}, "type": "error"})")),
            "Overloaded");
  EXPECT_EQ(provider_error_detail(Json::parse(R"({"error": {"code": 5}, "z": [1, 2.5, null, "\u00e9\n"]})")),
            "{\"error\":{\"code\":5},\"z\":[1,2.5,null,\"\xC3\xA9\\n\"]}");
  const Json long_event = Json{{"error", Json{{"code", std::string(400, 'c')}}}};
  EXPECT_EQ(provider_error_detail(long_event), long_event.dump().substr(0, 300) + kEllipsis);
}

TEST(ProviderErrorDetail, DeeplyNestedEventDoesNotOverflowTheStack) {
  const int depth = 1'000'000;
  const std::string text = R"({"error":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  const Json event = Json::parse(text);
  const std::string detail = provider_error_detail(event);
  EXPECT_EQ(detail, text.substr(0, 300) + kEllipsis);
}

TEST(TransportErrorMessage, ByPhase) {
  const ProviderConnection openai{"OpenAI",
                                  "https://api.openai.example",
                                  "k",
                                  std::chrono::seconds(60),
                                  std::chrono::seconds(120),
                                  ProviderKind::openai};
  const ProviderConnection ollama{"Ollama",
                                  "http://localhost:11434",
                                  std::nullopt,
                                  std::chrono::seconds(300),
                                  std::chrono::seconds(300),
                                  ProviderKind::ollama};
  using K = http::TransferError::Kind;
  EXPECT_EQ(transport_error_message(openai, {K::connect, "Connection refused"}),
            "Can't connect to OpenAI (https://api.openai.example): Connection refused");
  EXPECT_EQ(transport_error_message(ollama, {K::connect, "Connection refused"}),
            "Can't reach Ollama at http://localhost:11434. Is it running?");
  EXPECT_EQ(transport_error_message(openai, {K::timeout, "Operation timed out"}), "OpenAI timed out");
  EXPECT_EQ(transport_error_message(ollama, {K::timeout, "x"}), "Ollama timed out");
  EXPECT_EQ(transport_error_message(openai, {K::other, "Header value is invalid"}),
            "OpenAI request failed: Header value is invalid");
  EXPECT_EQ(transport_error_message(ollama, {K::other, "Connection reset by peer"}),
            "Ollama request failed: Connection reset by peer");
  // An address with user information is shown without it.
  ProviderConnection custom = openai;
  custom.provider_name = "Gateway";
  custom.base_url = "https://user:secret@gw.example/v1";
  custom.kind = ProviderKind::custom;
  EXPECT_EQ(transport_error_message(custom, {K::connect, "Connection refused"}),
            "Can't connect to Gateway (https://gw.example/v1): Connection refused");
  ProviderConnection local = ollama;
  local.base_url = "http://me:pw@localhost:11434";
  EXPECT_EQ(transport_error_message(local, {K::connect, "Connection refused"}),
            "Can't reach Ollama at http://localhost:11434. Is it running?");
}

TEST(TimeLimitMessages, DurationText) {
  using namespace std::chrono_literals;
  EXPECT_EQ(duration_text(60s), "60 s");
  EXPECT_EQ(duration_text(1s), "1 s");
  EXPECT_EQ(duration_text(1999ms), "1 s");
  EXPECT_EQ(duration_text(999ms), "999 ms");
  EXPECT_EQ(duration_text(1999999ns), "1 ms");
  EXPECT_EQ(duration_text(0ns), "0 ms");

  const ProviderConnection custom{"My box", "http://box", std::nullopt, 300s, 250ms, ProviderKind::custom};
  EXPECT_EQ(first_answer_timeout_message(custom), "My box did not answer within 300 s");
  EXPECT_EQ(read_timeout_message(custom), "My box stopped sending for 250 ms");
}

TEST(ErrorBody, KeepsTheFirstMebibyte) {
  ErrorBody body;
  const std::string piece(300 * 1024, 'a');
  EXPECT_TRUE(body.add(piece));
  EXPECT_TRUE(body.add(piece));
  EXPECT_TRUE(body.add(piece));
  EXPECT_FALSE(body.add(piece));
  EXPECT_FALSE(body.add("more"));
  EXPECT_EQ(body.bytes().size(), kMaxErrorBodyBytes);
  // The detail of a capped body comes from what was read.
  EXPECT_EQ(http_status_message("OpenAI", 500, body.bytes()),
            "OpenAI is having problems (500): " + std::string(300, 'a') + kEllipsis);
}

}  // namespace
}  // namespace vespra::providers
