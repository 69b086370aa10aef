#pragma once
// A fake provider for the run benchmarks: a plain blocking socket on 127.0.0.1, so the instant of
// each write and read is known exactly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

inline const std::string kHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
inline const std::string kPiece = "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n";
inline const std::string kEnd =
    "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";

// A listening socket on 127.0.0.1, port 0; closed on destruction.
struct Listener {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  std::uint16_t port = 0;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(a.sin_port);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { close(fd); }
};

// One accepted connection whose request head has been read; closed on destruction.
struct Connection {
  int fd;
  bool has_request = false;
  explicit Connection(int listener) : fd(accept(listener, nullptr, nullptr)) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string request;
    char buf[8192];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
    }
    // The body follows the head; its bytes are not needed, and the answer ends the connection.
    has_request = true;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool write_all(const std::string& bytes) const {
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void send(const std::string& bytes) const {
    if (!write_all(bytes)) throw std::runtime_error("write");
  }
  // Blocks until the client ends the connection.
  void wait_closed() const {
    char buf[8192];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  }
  void end() const { shutdown(fd, SHUT_WR); }
  ~Connection() { close(fd); }
};

inline double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace bench
