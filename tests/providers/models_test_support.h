#pragma once
// Fake providers for model lists and AI improve: scripted answers served in turn, Anthropic event
// streams, and a port where nothing listens.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_http_server.h"
#include "platform/json.h"
#include "providers/connection.h"

namespace vespra::testing {

using namespace std::chrono_literals;

// Answers the n-th request with the n-th response; the last one again once the script runs out.
inline fakes::FakeHttpServer::Handler in_turn(std::vector<fakes::FakeResponse> script) {
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  return [script = std::move(script), next](const fakes::RecordedRequest&) {
    const std::size_t i = next->fetch_add(1);
    return script[std::min(i, script.size() - 1)];
  };
}

inline fakes::FakeResponse json_response(int status, const Json& body) {
  return fakes::FakeResponse::text(status, body.dump(), "application/json");
}

inline std::string sse(const Json& event) {
  return "event: " + event.value("type", std::string("x")) + "\ndata: " + event.dump() + "\n\n";
}

// An Anthropic stream carrying `text` in two deltas; `stop` empty sends no stop reason, and
// without `complete` the stream ends before "message_stop".
inline fakes::FakeResponse anthropic_answer(std::string_view text, std::string_view stop = "end_turn",
                                            bool complete = true) {
  fakes::FakeResponse r;
  r.headers.emplace_back("Content-Type", "text/event-stream");
  r.framing = fakes::FakeResponse::Framing::chunked;
  r.piece(sse(
      {{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 12}, {"output_tokens", 1}}}}}}));
  const std::size_t half = text.size() / 2;
  for (std::string_view part : {text.substr(0, half), text.substr(half)}) {
    r.piece(sse({{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", part}}}}));
  }
  if (!stop.empty()) {
    r.piece(sse(
        {{"type", "message_delta"}, {"delta", {{"stop_reason", stop}}}, {"usage", {{"output_tokens", 9}}}}));
  }
  if (complete) r.piece(sse({{"type", "message_stop"}}));
  return r;
}

inline providers::ProviderConnection connection_to(std::string base, providers::ProviderKind kind,
                                                   std::chrono::milliseconds first_answer = 60s,
                                                   std::chrono::milliseconds read = 120s) {
  const char* names[] = {"Anthropic", "OpenAI", "My Box", "Google", "Ollama"};
  std::optional<std::string> key;
  if (kind != providers::ProviderKind::ollama) key = "sk-test";
  return providers::ProviderConnection{
      names[static_cast<int>(kind)], std::move(base), std::move(key), first_answer, read, kind};
}

// A loopback address where nothing listens: the port was bound a moment ago and let go.
inline std::string refused_base() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = a.local_endpoint().port();
  a.close();
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace vespra::testing
