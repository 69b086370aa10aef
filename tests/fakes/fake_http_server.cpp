/*
 * Answers HTTP/1.1 requests with scripted responses from a single background thread. The accept
 * loop starts one coroutine per connection, which reads a request, asks the handler, records the
 * request and then writes the response while watching for the client to close. Connections are
 * reused until a side closes or the framing needs a close. Test threads see the progress through a
 * list and two counters under a mutex, and can wait for them to grow. The handler runs on the
 * server's thread, so one that blocks holds up the other connections too.
 */
#include "fake_http_server.h"

#include <fmt/format.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/async/sleep.h"

namespace vespra::fakes {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

// Changes only ASCII letters, so the result does not depend on the locale.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Returns the first match as a view into `headers`, valid only while that list is alive and
// unchanged.
std::optional<std::string_view> find(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (same_name(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    default:
      // A status not listed still gets a valid line: 503 is sent as "HTTP/1.1 503 Status".
      return "Status";
  }
}

// Splits the head (without its blank line) into the request's parts.
void parse_head(std::string_view head, RecordedRequest& r) {
  auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  // The target lies between the first and the last space. In "GET /a HTTP/1.1" these are at 3 and
  // 6, so two characters from 4 give "/a". With a single space both positions are equal and the
  // target stays empty.
  const auto sp1 = request_line.find(' ');
  const auto sp2 = request_line.rfind(' ');
  if (sp1 != std::string_view::npos) {
    r.method = request_line.substr(0, sp1);
    if (sp2 > sp1) r.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  }
  // `line_end` marks the end of the previous line and moves on before the colon check, so skipping
  // a line without a colon can't loop forever. The last header has no line break after it, which
  // ends the loop.
  while (line_end != std::string_view::npos) {
    const auto start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line =
        head.substr(start, line_end == std::string_view::npos ? head.npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
}

}  // namespace

FakeResponse FakeResponse::text(int status, std::string body, std::string content_type) {
  FakeResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  r.pieces.push_back(BodyPiece{std::move(body)});
  return r;
}

FakeResponse& FakeResponse::piece(std::string bytes, std::chrono::milliseconds delay,
                                  std::shared_ptr<Gate> gate) {
  // Appends to the pieces already there and returns the response itself, so calls can be chained.
  pieces.push_back(BodyPiece{std::move(bytes), delay, std::move(gate)});
  return *this;
}

std::optional<std::string_view> RecordedRequest::header(std::string_view name) const {
  return find(headers, name);
}

struct FakeHttpServer::Impl {
  asio::io_context io;  // destroyed last: it ends the connections still open
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  // Set before the thread starts and not changed afterwards, so it is read without the lock.
  Handler handler;
  std::thread thread;

  // Guards the request list and both counters, which the server thread writes and test threads
  // read. It is mutable because the const accessors lock it.
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::vector<RecordedRequest> requests;
  std::size_t connections = 0;
  std::size_t abandoned = 0;

  void count(std::size_t& counter) {
    {
      std::lock_guard lock(mu);
      ++counter;
    }
    // Notifies after the lock is released, so a woken waiter does not run straight into a held
    // mutex.
    cv.notify_all();
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      std::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      // The first accept error ends the loop for good; connections already accepted go on.
      if (ec) co_return;
      socket.set_option(tcp::no_delay(true), ec);  // a head and a body written apart must not wait on an ACK
      count(connections);
      // Detached, so a slow or held response does not keep the next client from being accepted.
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }

  // Reads one request into `r`; false when the client closed or sent something that is not HTTP.
  asio::awaitable<bool> read_request(tcp::socket& socket, std::string& buffer, RecordedRequest& r) {
    std::array<char, 16 * 1024> chunk{};
    std::error_code ec;
    std::size_t head_end = std::string::npos;
    for (;;) {
      // Checked before each search, so bytes that are not HTTP are refused at once instead of
      // waiting for a blank line that never comes. Methods start with a capital letter; a TLS
      // hello starts with byte 0x16.
      if (!buffer.empty() && !(buffer.front() >= 'A' && buffer.front() <= 'Z')) {
        static constexpr std::string_view kBad =
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        co_await asio::async_write(socket, asio::buffer(kBad), asio::redirect_error(asio::use_awaitable, ec));
        co_return false;
      }
      // Searches before reading, because the buffer may already hold the next request from an
      // earlier read.
      head_end = buffer.find("\r\n\r\n");
      if (head_end != std::string::npos) break;
      const std::size_t n =
          co_await socket.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return false;
      buffer.append(chunk.data(), n);
    }
    parse_head(std::string_view(buffer).substr(0, head_end), r);
    std::size_t body_size = 0;
    if (auto length = r.header("content-length")) body_size = std::stoul(std::string(*length));
    // The 4 is the blank line's "\r\n\r\n". With the head ending at 50 and a body of 10 bytes, the
    // request is 64 bytes long.
    const std::size_t total = head_end + 4 + body_size;
    while (buffer.size() < total) {
      const std::size_t n =
          co_await socket.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return false;
      buffer.append(chunk.data(), n);
    }
    r.raw = buffer.substr(0, total);
    r.body = buffer.substr(head_end + 4, body_size);
    // Removes just this request; bytes after it stay for the next round.
    buffer.erase(0, total);
    co_return true;
  }

  static asio::awaitable<void> write(tcp::socket& socket, std::string_view bytes) {
    // No error code is captured here, so a failed write throws and ends respond() at that point;
    // serve() deals with it.
    co_await asio::async_write(socket, asio::buffer(bytes), asio::use_awaitable);
  }

  // Writes the scripted response; throws when the client is gone.
  static asio::awaitable<void> respond(tcp::socket& socket, const FakeResponse& response) {
    // The delay runs first and the gate second, both before the first byte, interim answers
    // included.
    if (response.head_delay.count() > 0) co_await async::sleep_for(response.head_delay);
    if (response.head_gate) co_await response.head_gate->wait();
    std::size_t size = 0;
    for (const auto& p : response.pieces) size += p.bytes.size();
    using Framing = FakeResponse::Framing;
    std::string head;
    for (const auto& [status, headers] : response.interim) {
      head += fmt::format("HTTP/1.1 {} {}\r\n", status, reason(status));
      for (const auto& [name, value] : headers) head += fmt::format("{}: {}\r\n", name, value);
      head += "\r\n";
    }
    head += fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason(response.status));
    for (const auto& [name, value] : response.headers) head += fmt::format("{}: {}\r\n", name, value);
    // A length given in the headers wins, so a test can announce a size that differs from the
    // body. Otherwise a cut response with 20 bytes of pieces announces 120.
    if (response.framing == Framing::content_length && !find(response.headers, "content-length")) {
      // A cut body promises more than it sends.
      head += fmt::format("Content-Length: {}\r\n", response.cut ? size + 100 : size);
    } else if (response.framing == Framing::chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else if (response.framing == Framing::until_close) {
      head += "Connection: close\r\n";
    }
    head += "\r\n";
    // The head goes out by itself, so the client can see it while the first piece is still delayed
    // or gated.
    co_await write(socket, head);
    for (const auto& p : response.pieces) {
      if (p.delay.count() > 0) co_await async::sleep_for(p.delay);
      if (p.gate) co_await p.gate->wait();
      if (response.framing == Framing::chunked) {
        if (p.bytes.empty()) continue;  // an empty chunk would end the body
        // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
        co_await write(socket, fmt::format("{:x}\r\n", p.bytes.size()));
        co_await write(socket, p.bytes);
        co_await write(socket, "\r\n");
      } else {
        co_await write(socket, p.bytes);
      }
    }
    // A cut chunked body lacks this closing chunk, which is how the client can tell it is
    // incomplete.
    if (response.framing == Framing::chunked && !response.cut) co_await write(socket, "0\r\n\r\n");
  }

  // Completes when the client closes its side; bytes it sends meanwhile are kept for later.
  static asio::awaitable<void> watch_close(tcp::socket& socket, std::string& buffer) {
    std::array<char, 4096> chunk{};
    for (;;) {
      std::error_code ec;
      const std::size_t n =
          co_await socket.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
      // Any read error ends the watch, including the cancellation that comes when the response
      // finishes first.
      if (ec) co_return;
      buffer.append(chunk.data(), n);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    std::string buffer;
    for (;;) {
      RecordedRequest request;
      if (!co_await read_request(socket, buffer, request)) break;
      // The handler runs before the request is recorded, so once a test sees the request in the
      // list, its handler has already returned.
      FakeResponse response = handler ? handler(request) : FakeResponse::text(200, "ok");
      {
        std::lock_guard lock(mu);
        requests.push_back(std::move(request));
      }
      cv.notify_all();
      bool completed = false;
      try {
        // Runs both until one finishes and cancels the other; index 0 means the response was
        // written to its end. The watcher has stopped by the time the loop reads again, so the two
        // never use the buffer together.
        auto which = co_await (respond(socket, response) || watch_close(socket, buffer));
        completed = which.index() == 0;
      } catch (...) {
        completed = false;  // a write failed: the client is gone
      }
      if (!completed) {
        count(abandoned);
        break;
      }
      // For these two the close is part of the answer: it breaks off the cut body or marks the end
      // of one without a length.
      if (response.cut || response.framing == FakeResponse::Framing::until_close) break;
    }
    // Errors are ignored because the client may already have closed the connection.
    std::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  // The predicate runs with `mu` held, so it must read the fields directly; calling an accessor
  // that locks would take the same mutex twice. Returns the predicate's last value, so false means
  // the limit passed first.
  template <class Pred>
  bool wait(std::chrono::milliseconds limit, Pred pred) const {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, pred);
  }
};

FakeHttpServer::FakeHttpServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen(512);
  // Port 0 lets the system choose, so the real number is known only after bind.
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Queued before the thread starts, because run() returns at once when there is no work. Clients
  // can connect as soon as the constructor returns, since the socket is already listening.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

FakeHttpServer::~FakeHttpServer() {
  // stop() makes run() return even with connections open. The join must come before the members
  // are destroyed, because the thread uses Impl through a plain pointer.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t FakeHttpServer::port() const {
  return impl_->port;
}

std::string FakeHttpServer::base_url() const {
  return fmt::format("http://127.0.0.1:{}", port());
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mu);
  // Returns a copy, so a test can look through it while the server keeps adding requests.
  return impl_->requests;
}

std::size_t FakeHttpServer::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->connections;
}

std::size_t FakeHttpServer::abandoned() const {
  std::lock_guard lock(impl_->mu);
  return impl_->abandoned;
}

bool FakeHttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  // `n` is the total since the start, not the number still to come, so the call returns at once
  // when it has already been reached.
  return impl_->wait(limit, [&] { return impl_->requests.size() >= n; });
}

bool FakeHttpServer::wait_for_abandoned(std::size_t n, std::chrono::milliseconds limit) const {
  return impl_->wait(limit, [&] { return impl_->abandoned >= n; });
}

}  // namespace vespra::fakes
