/*
 * Checks how provider streams are read, from small helpers up to whole bodies. The helper tests
 * cover finish reasons and token counts; the event tests pass single lines or events to a
 * StreamState, whose text, error and done flag carry over from one call to the next, and
 * finish_stream_result turns that state into an outcome. The cap tests go through StreamReader,
 * where feed answers true once reading must stop and finish then uses up the reader. What was
 * gathered before a cap was hit must still reach the outcome.
 */
#include "providers/stream.h"

#include <gtest/gtest.h>

#include "providers/stream_test_support.h"

namespace vespra::providers {
namespace {

using namespace testing_support;

// Known reasons map to one shared word whatever their case, and others come back lowercased, as
// SAFETY shows. Only ASCII letters are lowered: in the last row T becomes t while the two-byte
// letters around it keep their bytes.
TEST(NormalizeFinishReason, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"stop", "stop"},
      {"end_turn", "stop"},
      {"stop_sequence", "stop"},
      {"STOP", "stop"},
      {"End_Turn", "stop"},
      {"length", "length"},
      {"max_tokens", "length"},
      {"MAX_TOKENS", "length"},
      {"SAFETY", "safety"},
      {"tool_use", "tool_use"},
      {"", ""},
      {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_finish_reason(in), out) << in;
}

TEST(SumTokenCounts, CountsOnlyNonNegativeIntegers) {
  const Json ten = 10, twenty = 20, neg = -1, frac = 1.5, whole_float = 2.0, text = "3", null = nullptr;
  const Json big = 4294967295u, bigger = 4294967296u, huge = 18446744073709551615ull;
  EXPECT_EQ(sum_token_counts({&ten, &twenty}), 30u);
  // Entries that are not counts are skipped instead of spoiling the sum, so only ten is added. 2.0
  // is skipped too: its value is whole, but it is stored as a float.
  EXPECT_EQ(sum_token_counts({&ten, nullptr, &neg, &frac, &whole_float, &text, &null}), 10u);
  // With no usable count the answer is nullopt, not 0, which keeps "nothing reported" apart from
  // the reported zero checked below.
  EXPECT_EQ(sum_token_counts({nullptr, &neg, &frac, &text, &null}), std::nullopt);
  EXPECT_EQ(sum_token_counts({}), std::nullopt);
  EXPECT_EQ(sum_token_counts({&bigger}), 4294967295u);
  EXPECT_EQ(sum_token_counts({&huge, &huge}), 4294967295u);
  // The sum sticks at 2^32 - 1; plain 32-bit addition would wrap 4294967295 + 10 round to 9.
  EXPECT_EQ(sum_token_counts({&big, &ten}), 4294967295u);
  const Json zero = Json::parse("-0");
  EXPECT_EQ(sum_token_counts({&zero}), 0u);
  // Integers past 2^64 - 1 are read as floating-point numbers; they are still counts.
  const Json past_u64 = Json::parse("18446744073709551616"), much_more = Json::parse("1e30");
  EXPECT_EQ(sum_token_counts({&past_u64}), 4294967295u);
  EXPECT_EQ(sum_token_counts({&much_more, &ten}), 4294967295u);
}

TEST(ParseStreamEvent, AnswersThePieceAndAppendsIt) {
  StreamState state = make_stream_state(test_connection(ProviderKind::openai, "OpenAI"));
  EXPECT_EQ(parse_stream_event(state, R"(data: {"choices":[{"delta":{"content":"a"}}]})"), "a");
  // The payload has a second blank in front and an em space (U+2003) behind; both must go before
  // the JSON is parsed.
  EXPECT_EQ(parse_stream_event(state, R"(data:  {"choices":[{"delta":{"content":"b"}}]})"
                                      "\xE2\x80\x83"),
            "b");
  EXPECT_EQ(parse_stream_event(state, R"(data: {"choices":[{"delta":{"content":""}}]})"), std::nullopt);
  EXPECT_EQ(parse_stream_event(state, "data: \xC2\xA0[DONE] "), std::nullopt);
  EXPECT_TRUE(state.done);
  // Once done is set, later events are ignored, so "c" is neither returned nor added to the text.
  EXPECT_EQ(parse_stream_event(state, R"(data: {"choices":[{"delta":{"content":"c"}}]})"), std::nullopt);
  EXPECT_EQ(state.text, "ab");
}

// Half of a surrogate pair has no valid UTF-8 form, so each lone half must become U+FFFD while the
// text around it survives. The rows repeat this for the event shape of each provider kind listed.
TEST(ParseStreamEvent, LoneSurrogateEscapeKeepsTheRestOfTheDelta) {
  struct Case {
    ProviderKind kind;
    std::string line;
    std::string text;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // The Ollama row is a bare JSON line without the data: prefix. Its two high halves in a row give
  // two replacements, since neither completes the other.
  const Case cases[] = {
      {ProviderKind::openai, R"(data: {"choices":[{"delta":{"content":"a\ud800b"}}]})", "a" + fffd + "b"},
      {ProviderKind::custom, R"(data: {"choices":[{"delta":{"content":"\udc00 tail"}}]})", fffd + " tail"},
      {ProviderKind::claude,
       R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"x\ud83dy"}})",
       "x" + fffd + "y"},
      {ProviderKind::gemini, R"(data: {"candidates":[{"content":{"parts":[{"text":"end\ud800"}]}}]})",
       "end" + fffd},
      {ProviderKind::ollama, R"({"message":{"content":"\ud800\ud800ok"}})", fffd + fffd + "ok"},
      // A proper pair and an escaped backslash stay as they are.
      {ProviderKind::openai, R"(data: {"choices":[{"delta":{"content":"\ud83d\ude00 \\ud800 \ud800"}}]})",
       "\xF0\x9F\x98\x80 \\ud800 " + fffd},
  };
  for (const auto& c : cases) {
    StreamState state = make_stream_state(test_connection(c.kind, "P"));
    EXPECT_EQ(parse_stream_event(state, c.line), c.text) << c.line;
    EXPECT_EQ(state.text, c.text) << c.line;
  }
}

TEST(StreamErrorMessage, FirstErrorWinsAndEndsTheStream) {
  StreamState state = make_stream_state(test_connection(ProviderKind::claude, "Anthropic"));
  // A null error field is no error, and neither is an error inside an array: the event itself must
  // be the object that carries it.
  EXPECT_FALSE(stream_error_message(state, Json::parse(R"({"error":null,"type":"ping"})")));
  EXPECT_FALSE(stream_error_message(state, Json::parse(R"([{"error":"x"}])")));
  EXPECT_FALSE(state.done);
  // The type alone marks an error here. With no error field to quote, the message shows the whole
  // event.
  EXPECT_TRUE(stream_error_message(state, Json::parse(R"({"type":"error"})")));
  EXPECT_EQ(state.error, R"(Anthropic stopped with an error: {"type":"error"})");
  EXPECT_TRUE(state.done);
  EXPECT_TRUE(stream_error_message(state, Json::parse(R"({"error":"second"})")));
  EXPECT_EQ(state.error, R"(Anthropic stopped with an error: {"type":"error"})");
}

TEST(StreamErrorMessage, LongEventIsCut) {
  StreamState state = make_stream_state(test_connection(ProviderKind::openai, "OpenAI"));
  const Json event = Json{{"error", Json{{"code", std::string(400, 'e')}}}};
  ASSERT_TRUE(stream_error_message(state, event));
  // The limit of 300 applies to the quoted event alone; the sentence before it and the ellipsis
  // (U+2026) after it come on top.
  EXPECT_EQ(state.error, "OpenAI stopped with an error: " + event.dump().substr(0, 300) + "\xE2\x80\xA6");
}

TEST(FinishStreamResult, ClosedEarlyOnlyWithoutAnySignal) {
  // Each call starts from a fresh state with some text and no end signal, so the outcome depends
  // only on what the passed change sets.
  auto close = [](auto change) {
    StreamState state = make_stream_state(test_connection(ProviderKind::gemini, "Google"));
    state.text = "so far";
    change(state);
    return finish_stream_result(std::move(state));
  };
  const auto nothing = close([](StreamState&) {});
  EXPECT_EQ(nothing.error, "The connection closed before Google finished");
  EXPECT_EQ(nothing.text, "so far");
  EXPECT_EQ(close([](StreamState& s) { s.done = true; }).error, std::nullopt);
  // An empty finish reason still counts as a signal, because what matters is that the optional
  // holds a value.
  EXPECT_EQ(close([](StreamState& s) { s.finish = ""; }).error, std::nullopt);
  EXPECT_EQ(close([](StreamState& s) { s.error = "E"; }).error, "E");
}

// A chunk carrying `n` bytes of answer text.
std::string ollama_chunk(std::size_t n) {
  return R"({"message":{"content":")" + std::string(n, 'x') +
         R"("},"done":false})"
         "\n";
}

TEST(StreamCaps, AnswerStopsAt32MiB) {
  const std::size_t mib = std::size_t{1} << 20;
  StreamReader reader(test_connection(ProviderKind::ollama, "Ollama"));
  std::size_t emitted = 0;
  auto on_text = [&](std::string_view t) { emitted += t.size(); };
  // One byte less than 1 MiB, then 31 full MiB, makes 33554431 bytes, so the next single byte
  // lands exactly on the cap.
  EXPECT_FALSE(reader.feed(ollama_chunk(mib - 1), on_text));
  for (int i = 1; i < 32; ++i) ASSERT_FALSE(reader.feed(ollama_chunk(mib), on_text)) << i;
  EXPECT_FALSE(reader.feed(ollama_chunk(1), on_text));  // exactly 32 MiB now
  // Reaching the cap is allowed; the first byte beyond it stops the reader, and feeding it again
  // keeps answering true.
  EXPECT_TRUE(reader.feed(ollama_chunk(1), on_text));
  EXPECT_TRUE(reader.feed(ollama_chunk(1), on_text));
  const auto outcome = std::move(reader).finish();
  EXPECT_EQ(outcome.text.size(), kMaxAnswerBytes);
  EXPECT_EQ(emitted, kMaxAnswerBytes);
  EXPECT_EQ(outcome.error, "Ollama sent an answer longer than 32 MiB");
}

TEST(StreamCaps, AnswerCapKeepsTheFinishSeen) {
  // At 6 MiB a chunk stays below the 8 MiB line cap, so only the answer cap can trip. Five chunks
  // make 30 MiB; the sixth would make 36 and is dropped whole, not cut to fit.
  const std::string big(std::size_t{6} << 20, 'y');
  const std::string chunk = R"(data: {"choices":[{"delta":{"content":")" + big +
                            R"("},"finish_reason":"length"}]})"
                            "\n";
  const auto run = read_stream(ProviderKind::openai, "OpenAI", std::vector<std::string_view>(6, chunk));
  EXPECT_EQ(run.outcome.text.size(), 5 * big.size());
  EXPECT_EQ(run.outcome.finish, "length");
  EXPECT_EQ(run.outcome.error, "OpenAI sent an answer longer than 32 MiB");
}

TEST(StreamCaps, LineStopsAt8MiB) {
  const std::string first = R"(data: {"choices":[{"delta":{"content":"kept"},"finish_reason":"stop"}]})"
                            "\n";
  // A line of exactly 8 MiB is read.
  const std::string head = R"(data: {"choices":[{"delta":{"content":")", tail = R"("}}]})";
  // The filler is sized so that prefix, text and suffix together make exactly kMaxLineBytes. The
  // line feed is fed separately and does not count towards the limit.
  const std::string text(kMaxLineBytes - head.size() - tail.size(), 'z');
  const std::string exact = head + text + tail;
  ASSERT_EQ(exact.size(), kMaxLineBytes);
  const auto fits = read_stream(ProviderKind::openai, "OpenAI", {first, exact, "\n"});
  EXPECT_EQ(fits.outcome.error, std::nullopt);
  EXPECT_EQ(fits.outcome.text, "kept" + text);

  // One more byte, even without a line feed, stops the reading.
  const std::string endless(kMaxLineBytes + 1, 'z');
  const std::string first_and_some = first + endless.substr(0, 100);
  // The same overlong line arrives once as a piece of its own and once split, with its first 100
  // bytes sharing a piece with the good line. The length must therefore add up across feeds.
  const std::vector<std::vector<std::string_view>> cuts = {
      {first, endless}, {first_and_some, std::string_view(endless).substr(100)}};
  for (const auto& pieces : cuts) {
    const auto run = read_stream(ProviderKind::custom, "My box", pieces);
    EXPECT_EQ(run.outcome.text, "kept");
    EXPECT_EQ(run.outcome.finish, "stop");
    EXPECT_EQ(run.outcome.error, "My box sent a line longer than 8 MiB");
  }
}

}  // namespace
}  // namespace vespra::providers
