// Each provider's stream format, read from whole bodies: every fixture is also fed in 1-byte pieces,
// cut in two at every byte, and with CRLF or mixed line ends, and must give the same outcome.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "providers/stream.h"
#include "providers/stream_test_support.h"

namespace vespra::providers {
namespace {

using namespace testing_support;

// Rows fill this by position: text, finish, error, input count, output count. An empty {} in a
// count's place means the count must be absent.
struct Expected {
  std::string text;
  // The provider's word is brought to a common form: "end_turn" and "STOP" become "stop",
  // "max_tokens" and "MAX_TOKENS" become "length", and other reasons such as "SAFETY" are kept in
  // lower case.
  std::optional<std::string> finish;
  // Can be set next to a finish reason when the stream reports an error after it.
  std::optional<std::string> error;
  // A count is taken only from a JSON integer that is not negative: -3, 2.5, 5.0 and the string
  // "7" leave it absent. A value too large for 32 bits is capped, so 99999999999 becomes
  // 4294967295.
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
};

struct StreamCase {
  // Becomes the last part of the test name, so it has to be unique within its suite and use only
  // letters, digits and underscores.
  const char* name;
  ProviderKind kind;
  // Appears in the error sentences, which is how a custom endpoint called "My box" is named in its
  // own errors.
  std::string provider_name;
  std::string body;
  Expected expected;
};

// Checks the final outcome and also the text handed out during reading. The two must agree, so a
// piece that is sent twice, or kept but not sent, fails even when the final text is right.
void expect_outcome(const StreamRun& run, const Expected& e, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(run.outcome.text, e.text);
  EXPECT_EQ(run.emitted, e.text);
  EXPECT_EQ(run.outcome.finish, e.finish);
  EXPECT_EQ(run.outcome.error, e.error);
  EXPECT_EQ(run.outcome.input_tokens, e.input_tokens);
  EXPECT_EQ(run.outcome.output_tokens, e.output_tokens);
}

class StreamFormat : public testing::TestWithParam<StreamCase> {};

// Reads the body again for each line end variant and each split, so the work grows roughly with
// the square of the body's length. Keep the fixtures short.
TEST_P(StreamFormat, SameOutcomeHoweverTheBodyArrives) {
  const auto& c = GetParam();
  int variant = 0;
  for (const auto& body : line_end_variants(c.body)) {
    for (const auto& pieces : splits(body)) {
      // The label gives the variant, the number of pieces and the size of the first one, which is
      // enough to find the failing cut again.
      expect_outcome(
          read_stream(c.kind, c.provider_name, pieces), c.expected,
          fmt::format("line ends {}, {} pieces, first {} bytes", variant, pieces.size(), pieces[0].size()));
      // EXPECT does not stop a test, so without this return one parsing mistake could be reported
      // for nearly every cut of the body.
      if (HasFailure()) return;
    }
    ++variant;
  }
}

// --- Anthropic -----------------------------------------------------------------------------------

const std::string kClaudeStart =
    "event: message_start\n"
    R"(data: {"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","content":[],)"
    R"("model":"claude-x","stop_reason":null,"usage":{"input_tokens":10,"cache_read_input_tokens":200,"output_tokens":1}}})"
    "\n\n"
    "event: content_block_start\n"
    R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"
    "\n\n"
    "event: ping\n"
    R"(data: {"type": "ping"})"
    "\n\n"
    "event: content_block_delta\n"
    R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hello"}})"
    "\n\n"
    ": a comment line\n"
    "event: content_block_delta\n"
    "data:{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\", "
    "w\xC3\xB6rld \xE2\x82\xAC\"}}\n\n"
    " data: "
    "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"indented\"}}"
    "\n"
    "Data: "
    "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"upper\"}}\n"
    "event: content_block_delta\n"
    R"(data: {"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"a\":"}})"
    "\n\n"
    "data: {not json\n\n"
    "event: content_block_stop\n"
    R"(data: {"type":"content_block_stop","index":0})"
    "\n\n";

// Carries the finish reason and a new output count. The 15 replaces the 1 from message_start and
// is not added to it.
const std::string kClaudeDelta =
    "event: message_delta\n"
    R"(data: {"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":15}})"
    "\n\n";

// Ends the answer. It holds no text or counts, so a body that lacks it but has the finish reason
// gives the same outcome.
const std::string kClaudeStop =
    "event: message_stop\n"
    R"(data: {"type":"message_stop"})"
    "\n\n";

// Whatever follows the end is not read.
const std::string kClaudeAfterEnd =
    R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"IGNORED"}})"
    "\n"
    R"(data: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"
    "\n";

// The text that kClaudeStart must yield. A "data:" without a following space is accepted, but the
// indented " data:" line and the capitalised "Data:" are not, so "indented" and "upper" are
// missing here. The tool input delta and the broken JSON line add nothing and raise no error. The
// two-byte and three-byte characters make some of the cuts fall inside a character, which must
// come out whole.
const std::string kClaudeText = "Hello, w\xC3\xB6rld \xE2\x82\xAC";

// --- OpenAI and custom endpoints -------------------------------------------------------------------

std::string openai_chunk(std::string_view content, std::string_view finish = "null") {
  // Both arguments are inserted as raw JSON, so callers bring their own quotes: R"("Hi")" is a
  // text, while a bare null stands for no content or no finish reason. The doubled braces are
  // fmt's way to print single ones.
  return fmt::format(
      R"(data: {{"id":"chatcmpl-1","object":"chat.completion.chunk","created":1,"model":"gpt-x","choices":[{{"index":0,)"
      R"("delta":{{"content":{}}},"logprobs":null,"finish_reason":{}}}],"usage":null}})"
      "\n\n",
      content, finish);
}

// Has an empty choices list and comes after the chunk with the finish reason. A reader that
// stopped at the finish reason would miss the counts 9 and 12.
const std::string kOpenAiUsage = R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","choices":[],)"
                                 R"("usage":{"prompt_tokens":9,"completion_tokens":12,"total_tokens":21}})"
                                 "\n\n";

// The opening chunk has empty content and the finishing one has null; neither adds text. The chunk
// behind the [DONE] marker must not be read, which leaves "Hi there".
const std::string kOpenAiBody =
    R"(data: {"id":"chatcmpl-1","choices":[{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":null}]})"
    "\n\n" +
    openai_chunk(R"("Hi")") + openai_chunk(R"(" there")") + openai_chunk("null", R"("stop")") + kOpenAiUsage +
    "data: [DONE]\n\n" + openai_chunk(R"("IGNORED")");

// --- Gemini ----------------------------------------------------------------------------------------

const std::string kGeminiBody =
    R"(data: {"candidates": [{"content": {"parts": [{"text": "Let me think", "thought": true}],"role": "model"},"index": 0}],)"
    R"("usageMetadata": {"promptTokenCount": 8,"thoughtsTokenCount": 20},"modelVersion": "gemini-x"})"
    "\r\n\r\n"
    R"(data: {"candidates": [{"content": {"parts": [{"text": "Hel"},{"text":"not this","thought":true},{"text":"lo"}],"role": "model"},"index": 0}],)"
    R"("usageMetadata": {"promptTokenCount": 8,"candidatesTokenCount": 3,"thoughtsTokenCount": 20}})"
    "\r\n\r\n"
    R"(data: {"candidates": [{"content": {"parts": [{"text": "!"}],"role": "model"},"finishReason": "STOP","index": 0}],)"
    R"("usageMetadata": {"promptTokenCount": 8,"candidatesTokenCount": 50,"thoughtsTokenCount": 20,"totalTokenCount": 78}})";

// The text goes between quotes as it is, so it must already be valid inside a JSON string. Unlike
// openai_chunk, this writes a finish reason in every chunk.
std::string gemini_chunk(std::string_view text, std::string_view finish) {
  return fmt::format(
      R"(data: {{"candidates":[{{"content":{{"parts":[{{"text":"{}"}}]}},"finishReason":"{}"}}]}})"
      "\n\n",
      text, finish);
}

// --- Ollama ----------------------------------------------------------------------------------------

std::string ollama_line(std::string_view content, std::string_view tail = R"("done":false)") {
  // One JSON object per line with no "data:" in front. The tail is raw JSON members, and since it
  // replaces the default, a caller that passes one has to include the done field itself.
  return fmt::format(
      R"({{"model":"llama3","created_at":"2025-01-01T00:00:00Z","message":{{"role":"assistant","content":"{}"}},{}}})"
      "\n",
      content, tail);
}

// The input count includes cached tokens: 10 + 200 = 210. Without a finish reason the cut is an
// error and the output count stays at the 1 from the start. In the error row the later
// message_delta is not read, so neither its finish reason nor its 15 tokens show up. A second
// message_start replaces the input count as a whole: the first gives 5 + 7 = 12, the second has no
// usage, and the count ends up absent.
INSTANTIATE_TEST_SUITE_P(
    Anthropic, StreamFormat,
    testing::Values(
        StreamCase{"complete",
                   ProviderKind::claude,
                   "Anthropic",
                   kClaudeStart + kClaudeDelta + kClaudeStop + kClaudeAfterEnd,
                   {kClaudeText, "stop", std::nullopt, 210, 15}},
        StreamCase{"cut_after_finish",
                   ProviderKind::claude,
                   "Anthropic",
                   kClaudeStart + kClaudeDelta,
                   {kClaudeText, "stop", std::nullopt, 210, 15}},
        StreamCase{"cut_before_finish",
                   ProviderKind::claude,
                   "Anthropic",
                   kClaudeStart,
                   {kClaudeText, std::nullopt, "The connection closed before Anthropic finished", 210, 1}},
        StreamCase{
            "error_event",
            ProviderKind::claude,
            "Anthropic",
            kClaudeStart + "event: error\n" +
                R"(data: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})" +
                "\n\n" + kClaudeDelta,
            {kClaudeText, std::nullopt, "Anthropic stopped with an error: Overloaded", 210, 1}},
        StreamCase{
            "max_tokens_no_usage",
            ProviderKind::claude,
            "Anthropic",
            R"(data: {"type":"message_start","message":{"usage":{"input_tokens":-3,"output_tokens":2.5}}})"
            "\n"
            R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":""}})"
            "\n"
            R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"x"}})"
            "\n"
            R"(data: {"type":"message_delta","delta":{"stop_reason":"max_tokens"},"usage":{"output_tokens":"7"}})"
            "\n"
            R"(data: {"type":"message_stop"})",
            {"x", "length", std::nullopt, std::nullopt, std::nullopt}},
        StreamCase{
            "start_replaces_input_count",
            ProviderKind::claude,
            "Anthropic",
            R"(data: {"type":"message_start","message":{"usage":{"input_tokens":5,"cache_creation_input_tokens":7}}})"
            "\n"
            R"(data: {"type":"message_start","message":{}})"
            "\n"
            R"(data: {"type":"message_delta","delta":{"stop_reason":"refusal"},"usage":{"output_tokens":99999999999}})"
            "\n",
            {"", "refusal", std::nullopt, std::nullopt, 4294967295u}}),
    [](const auto& info) { return std::string(info.param.name); });

// Either the [DONE] marker or a finish reason makes the end a proper one; with neither, the closed
// connection is reported. An error object without a message is quoted whole in compact form, and
// the chunk after it is not read. The invalid byte FF turns into the three-byte replacement
// character, and the text around it survives. In the odd counts row a null delta must not stop the
// finish reason beside it from being read. Custom endpoints use the same format under their own
// name.
INSTANTIATE_TEST_SUITE_P(
    OpenAi, StreamFormat,
    testing::Values(
        StreamCase{"complete",
                   ProviderKind::openai,
                   "OpenAI",
                   kOpenAiBody,
                   {"Hi there", "stop", std::nullopt, 9, 12}},
        StreamCase{"done_without_finish",
                   ProviderKind::openai,
                   "OpenAI",
                   openai_chunk(R"("a")") + "data: [DONE]\n",
                   {"a", std::nullopt, std::nullopt, {}, {}}},
        StreamCase{"dropped",
                   ProviderKind::openai,
                   "OpenAI",
                   openai_chunk(R"("partial ")") + openai_chunk(R"("text")"),
                   {"partial text", std::nullopt, "The connection closed before OpenAI finished", {}, {}}},
        StreamCase{"length_then_done",
                   ProviderKind::openai,
                   "OpenAI",
                   openai_chunk(R"("a")", R"("LENGTH")") + kOpenAiUsage + "data:[DONE]",
                   {"a", "length", std::nullopt, 9, 12}},
        StreamCase{"error_object_without_message",
                   ProviderKind::openai,
                   "OpenAI",
                   openai_chunk(R"("so far")") + R"(data: {"error": {"code": 500, "type": "server_error"}})" +
                       "\n\n" + openai_chunk(R"("more")"),
                   {"so far",
                    std::nullopt,
                    R"(OpenAI stopped with an error: {"error":{"code":500,"type":"server_error"}})",
                    {},
                    {}}},
        StreamCase{"invalid_utf8_in_text",
                   ProviderKind::openai,
                   "OpenAI",
                   openai_chunk("\"a\xFF"
                                "b\"",
                                R"("stop")"),
                   {"a\xEF\xBF\xBD"
                    "b",
                    "stop",
                    std::nullopt,
                    {},
                    {}}},
        StreamCase{
            "odd_counts_ignored",
            ProviderKind::openai,
            "OpenAI",
            R"(data: {"choices":[],"usage":{"prompt_tokens":5.0,"completion_tokens":-1}})"
            "\n"
            R"(data: {"choices":[{"delta":null,"finish_reason":"content_filter"}],"usage":{"prompt_tokens":"3"}})"
            "\n",
            {"", "content_filter", std::nullopt, {}, {}}},
        StreamCase{"custom_endpoint",
                   ProviderKind::custom,
                   "My box",
                   openai_chunk(R"("local")") + "data: [DONE]\n\n",
                   {"local", std::nullopt, std::nullopt, {}, {}}},
        StreamCase{"custom_endpoint_dropped",
                   ProviderKind::custom,
                   "My box",
                   openai_chunk(R"("x")"),
                   {"x", std::nullopt, "The connection closed before My box finished", {}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Thought parts are left out of the text but counted as output: the last chunk gives 50 + 20 = 70,
// replacing the earlier 3 + 20 = 23. That chunk has no line end and must still be read. A later
// finish reason replaces an earlier one, so STOP followed by SAFETY gives "safety". A blocked
// prompt ends the reading at once: the count of 8 in the same object is not taken and "after" is
// not read. An error that follows a finish reason leaves that reason in place.
INSTANTIATE_TEST_SUITE_P(
    Gemini, StreamFormat,
    testing::Values(
        StreamCase{"complete_without_end_line",
                   ProviderKind::gemini,
                   "Google",
                   kGeminiBody,
                   {"Hello!", "stop", std::nullopt, 8, 70}},
        StreamCase{"max_tokens",
                   ProviderKind::gemini,
                   "Google",
                   gemini_chunk("a", "MAX_TOKENS"),
                   {"a", "length", std::nullopt, {}, {}}},
        StreamCase{"other_reason_lower_case",
                   ProviderKind::gemini,
                   "Google",
                   gemini_chunk("a", "STOP") + gemini_chunk("", "SAFETY"),
                   {"a", "safety", std::nullopt, {}, {}}},
        StreamCase{"only_a_thought",
                   ProviderKind::gemini,
                   "Google",
                   R"(data: {"candidates":[{"content":{"parts":[{"text":"hmm","thought":true}]}}]})"
                   "\n",
                   {"", std::nullopt, "The connection closed before Google finished", {}, {}}},
        StreamCase{
            "blocked_prompt",
            ProviderKind::gemini,
            "Google",
            R"(data: {"promptFeedback": {"blockReason": "SAFETY"},"usageMetadata": {"promptTokenCount": 8}})"
            "\n\n" +
                gemini_chunk("after", "STOP"),
            {"", std::nullopt, "Google blocked the prompt (SAFETY)", {}, {}}},
        StreamCase{
            "error_event",
            ProviderKind::gemini,
            "Google",
            gemini_chunk("a", "OTHER") +
                R"(data: {"error": {"code": 503, "message": "The model is overloaded.", "status": "UNAVAILABLE"}})",
            {"a", "other", "Google stopped with an error: The model is overloaded.", {}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The final line is read for text before the answer ends, so "a" and "b" give "ab", and done
// without a reason counts as "stop". Only the boolean true ends the answer; the string "true" does
// not, so that body counts as dropped. The error is a plain string here, not an object. A line
// with a "data:" prefix is not JSON in this format and is skipped, text and end mark included. A
// bare [DONE] line ends the answer with neither a finish reason nor an error.
INSTANTIATE_TEST_SUITE_P(
    Ollama, StreamFormat,
    testing::Values(
        StreamCase{
            "complete",
            ProviderKind::ollama,
            "Ollama",
            ollama_line("Hel") + "\n" + ollama_line("lo") +
                ollama_line(
                    "",
                    R"("done_reason":"stop","done":true,"total_duration":1,"prompt_eval_count":26,"eval_count":2)") +
                ollama_line("IGNORED"),
            {"Hello", "stop", std::nullopt, 26, 2}},
        StreamCase{"final_line_without_reason_has_text",
                   ProviderKind::ollama,
                   "Ollama",
                   ollama_line("a") + ollama_line("b", R"("done":true)"),
                   {"ab", "stop", std::nullopt, {}, {}}},
        StreamCase{"length",
                   ProviderKind::ollama,
                   "Ollama",
                   ollama_line("a") + ollama_line("", R"("done":true,"done_reason":"length","eval_count":1)"),
                   {"a", "length", std::nullopt, {}, 1}},
        StreamCase{"done_not_boolean",
                   ProviderKind::ollama,
                   "Ollama",
                   ollama_line("a", R"("done":"true")"),
                   {"a", std::nullopt, "The connection closed before Ollama finished", {}, {}}},
        StreamCase{"error_line",
                   ProviderKind::ollama,
                   "Ollama",
                   ollama_line("a") + R"({"error":"model \"x\" not found, try pulling it first"})" + "\n" +
                       ollama_line("b"),
                   {"a",
                    std::nullopt,
                    R"(Ollama stopped with an error: model "x" not found, try pulling it first)",
                    {},
                    {}}},
        StreamCase{"data_prefix_is_not_json",
                   ProviderKind::ollama,
                   "Ollama",
                   "data: " + ollama_line("a", R"("done":true)"),
                   {"", std::nullopt, "The connection closed before Ollama finished", {}, {}}},
        StreamCase{"done_marker",
                   ProviderKind::ollama,
                   "Ollama",
                   ollama_line("a") + "[DONE]\n" + ollama_line("b"),
                   {"a", std::nullopt, std::nullopt, {}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vespra::providers
