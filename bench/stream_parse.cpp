// Stream reading throughput on one core: line splitting alone, and whole parsing per provider format.
// Prints MB/s and events/s; run a Release (or RelWithDebInfo) build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "providers/line_buffer.h"
#include "providers/stream.h"

namespace {

using vespra::providers::LineBuffer;
using vespra::providers::ProviderConnection;
using vespra::providers::ProviderKind;
using vespra::providers::StreamReader;

constexpr std::size_t kPiece = 16 * 1024;  // what the HTTP layer hands over at most per piece
constexpr int kRounds = 5;

// These go into the JSON strings as they stand, so each must already be valid there. The doubled
// backslashes leave JSON escapes for the parser to decode, while the \x bytes are raw UTF-8; both
// paths are thus measured.
const char* const kTokens[] = {" the",         " model",
                               "'s",           " answer",
                               " is",          " \\u00e9t\\u00e9",
                               " caf\xC3\xA9", "\\n\\n",
                               " 42",          " \xE2\x82\xAC",
                               " streaming",   ",",
                               " and",         " so",
                               " on",          "."};

// Builds one text event in the framing of the given provider. Doubled braces are literal braces to
// fmt, and the single pair takes the token. The framing decides how many line ends an event has:
// three for claude, two for openai and gemini (CRLF for gemini), one for ollama.
std::string event(ProviderKind kind, std::string_view token) {
  switch (kind) {
    case ProviderKind::claude:
      return fmt::format(
          "event: content_block_delta\n"
          R"(data: {{"type":"content_block_delta","index":0,"delta":{{"type":"text_delta","text":"{}"}}}})"
          "\n\n",
          token);
    case ProviderKind::openai:
    case ProviderKind::custom:
      return fmt::format(
          R"(data: {{"id":"chatcmpl-B9MBs8CjcvOU2jLn4n570S5qMJKcT","object":"chat.completion.chunk","created":1741569952,)"
          R"("model":"gpt-4.1-2025-04-14","service_tier":"default","system_fingerprint":"fp_4d0b8f3a1c","choices":[{{"index":0,)"
          R"("delta":{{"content":"{}"}},"logprobs":null,"finish_reason":null}}],"usage":null}})"
          "\n\n",
          token);
    case ProviderKind::gemini:
      return fmt::format(
          R"(data: {{"candidates": [{{"content": {{"parts": [{{"text": "{}"}}],"role": "model"}},"index": 0}}],)"
          R"("usageMetadata": {{"promptTokenCount": 8,"candidatesTokenCount": 12,"totalTokenCount": 20}},)"
          R"("modelVersion": "gemini-2.5-flash","responseId": "mKzRaPfHKrSqz7IPw9yL0Qo"}})"
          "\r\n\r\n",
          token);
    case ProviderKind::ollama:
      return fmt::format(
          R"({{"model":"llama3.2","created_at":"2025-03-01T10:00:00.123456Z","message":{{"role":"assistant","content":"{}"}},"done":false}})"
          "\n",
          token);
  }
  // A kind without a case above gives an empty event.
  return {};
}

// Cycles through the 16 tokens, so event 16 carries the same token as event 0 and the body is the
// same on every run.
std::string body_of(ProviderKind kind, std::size_t events) {
  std::string body;
  for (std::size_t i = 0; i < events; ++i) body += event(kind, kTokens[i % std::size(kTokens)]);
  return body;
}

// The pieces are views into the body, which must outlive them. Cuts fall at fixed byte offsets and
// so can split a line, a CRLF or a UTF-8 character, as network reads do. A body of 40,000 bytes
// gives 16,384, 16,384 and 7,232.
std::vector<std::string_view> pieces_of(std::string_view body) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < body.size(); at += kPiece) out.push_back(body.substr(at, kPiece));
  return out;
}

// Returns the shortest of kRounds runs, as interruptions by other work can only lengthen a run.
// The callable runs several times, so it must reset its own counters and state.
template <class F>
double best_seconds(F&& run) {
  double best = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// The body and its pieces are built before timing, so the figure covers the buffer's work and the
// counting. The label is printed through data() with %s and so must end in a null, which the
// string literals in main do.
void line_splitting(ProviderKind kind, std::string_view label) {
  const std::string body = body_of(kind, 400'000);
  const auto pieces = pieces_of(body);
  std::size_t lines = 0, bytes = 0;
  const double s = best_seconds([&] {
    LineBuffer buffer;
    lines = bytes = 0;
    for (auto piece : pieces) {
      buffer.push(piece);
      // Drained after each push, so what stays in the buffer for the next piece is just the
      // unfinished line.
      while (auto line = buffer.next()) {
        ++lines;
        bytes += line->size();
      }
    }
    // Text left without a line end still counts as a line.
    if (buffer.take_rest()) ++lines;
  });
  std::printf("line splitting  %-7s %8.1f MB  %10zu lines  %8.2f GB/s\n", label.data(), body.size() / 1e6,
              lines, body.size() / s / 1e9);
}

// Times the reader from raw pieces to extracted text. The 16 tokens decode to 65 bytes together,
// so 200,000 events, or 12,500 cycles, come to 812,500 bytes of text if every token is read; the
// printed count shows whether parsing really happened.
void whole_parsing(ProviderKind kind, std::string_view label) {
  const std::size_t events = 200'000;
  const std::string body = body_of(kind, events);
  const auto pieces = pieces_of(body);
  const ProviderConnection connection{std::string(label),       "http://127.0.0.1",        std::nullopt,
                                      std::chrono::seconds(60), std::chrono::seconds(120), kind};
  std::size_t text = 0;
  const double s = best_seconds([&] {
    // A new reader per round, so no parse state carries over from the round before.
    StreamReader reader(connection);
    text = 0;
    for (auto piece : pieces) {
      // A true result from feed stops the round before the remaining pieces are handed over.
      if (reader.feed(piece, [&](std::string_view t) { text += t.size(); })) break;
    }
    reader.end([&](std::string_view t) { text += t.size(); });
  });
  std::printf("whole parsing   %-7s %8.1f MB  %10zu events %8.0f events/s  %7.1f MB/s  (%zu bytes of text)\n",
              label.data(), body.size() / 1e6, events, events / s, body.size() / s / 1e6, text);
}

}  // namespace

int main() {
  const std::pair<ProviderKind, std::string_view> kinds[] = {{ProviderKind::claude, "claude"},
                                                             {ProviderKind::openai, "openai"},
                                                             {ProviderKind::gemini, "gemini"},
                                                             {ProviderKind::ollama, "ollama"}};
  std::printf("one core, %zu-byte pieces, best of %d rounds\n", kPiece, kRounds);
  for (const auto& [kind, label] : kinds) line_splitting(kind, label);
  for (const auto& [kind, label] : kinds) whole_parsing(kind, label);
  std::printf("targets: line splitting >= 1 GB/s, whole parsing >= 200000 events/s\n");
}
