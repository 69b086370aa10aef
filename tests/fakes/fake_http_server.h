#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gate.h"

namespace vespra::fakes {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct BodyPiece {
  std::string bytes;
  std::chrono::milliseconds delay{0};  // waited before the piece is written
  std::shared_ptr<Gate> gate;          // held before the piece (after the delay) until opened
};

// What the fake answers to one request.
struct FakeResponse {
  enum class Framing {
    content_length,  // Content-Length of all pieces (unless the headers give one)
    chunked,         // one chunk per piece
    until_close,     // no length; the connection closes after the last piece
  };

  int status = 200;
  std::vector<std::pair<int, Headers>> interim;  // 1xx answers written before the response
  Headers headers;
  std::vector<BodyPiece> pieces;
  Framing framing = Framing::content_length;
  bool cut = false;                         // close before the body is complete (after the pieces)
  std::chrono::milliseconds head_delay{0};  // before the status line
  std::shared_ptr<Gate> head_gate;          // holds the status line until opened

  static FakeResponse text(int status, std::string body, std::string content_type = "text/plain");
  FakeResponse& piece(std::string bytes, std::chrono::milliseconds delay = {},
                      std::shared_ptr<Gate> gate = {});
};

// One request exactly as it arrived.
struct RecordedRequest {
  std::string raw;  // request line, header lines, blank line and body, byte for byte
  std::string method;
  std::string target;
  Headers headers;
  std::string body;
  std::optional<std::string_view> header(std::string_view name) const;  // first, any letter case
};

// An HTTP/1.1 server on 127.0.0.1 (port 0) with a thread of its own, answering each request with
// what the handler scripts. It records every request's bytes and notices a client that goes away
// before its response ended. Bytes that do not start like an HTTP request (a TLS hello) get a
// 400 and a closed connection.
class FakeHttpServer {
 public:
  using Handler = std::function<FakeResponse(const RecordedRequest&)>;

  // Without a handler every request gets 200 "ok".
  explicit FakeHttpServer(Handler handler = {});
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const;
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  std::vector<RecordedRequest> requests() const;
  std::size_t connections() const;  // accepted so far
  std::size_t abandoned() const;    // responses the client left before their end

  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  bool wait_for_abandoned(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vespra::fakes
