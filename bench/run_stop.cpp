// Stop: from the page's cancel_run (through the real router, answered inline) to the provider
// seeing the model's connection close. A fake on 127.0.0.1 (plain blocking socket, so the instant
// it reads the end of the connection is known) streams one piece and then holds; the run is
// stopped mid-stream. Target: p99 <= 50 ms; median and max shown.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/test_app.h"
#include "lib/run_prompt_multi.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vespra::providers::ModelConfig;
using vespra::providers::ProviderConnection;

constexpr int kSamples = 200;
constexpr double kTargetP99Ms = 50.0;

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
const std::string kPiece = "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n";

struct Socket {
  int fd;
  explicit Socket(int f) : fd(f) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

// Answers one request with a head and a piece, then reads until the client closes: the instant it
// sees the end of the connection.
Clock::time_point serve_one(int listener, std::promise<void>& streaming) {
  Socket c(accept(listener, nullptr, nullptr));
  int one = 1;
  setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string request;
  char buf[8192];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = read(c.fd, buf, sizeof buf);
    if (n <= 0) return Clock::now();
    request.append(buf, static_cast<std::size_t>(n));
  }
  const std::string out = kHead + kPiece;
  if (write(c.fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return Clock::now();
  streaming.set_value();
  while (read(c.fd, buf, sizeof buf) > 0) {
  }
  return Clock::now();
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main() {
  Socket listener(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof address;
  if (bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.fd, 16) != 0 ||
      getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
    fmt::print(stderr, "cannot listen on 127.0.0.1\n");
    return 1;
  }
  ProviderConnection connection;
  connection.provider_name = "Fake";
  connection.base_url = fmt::format("http://127.0.0.1:{}", ntohs(address.sin_port));
  connection.kind = vespra::providers::ProviderKind::custom;
  auto resolve = [connection](const ModelConfig&, const std::optional<std::string>&)
      -> asio::awaitable<std::expected<ProviderConnection, std::string>> { co_return connection; };

  vespra::testing::TestApp app({}, 0);
  vespra::shell::App& a = app.app();
  std::vector<double> samples;
  int cancelled = 0;
  for (int i = 0; i < kSamples; ++i) {
    const std::string run_id = fmt::format("stop-{}", i);
    vespra::providers::RunRequest request;
    request.run_id = run_id;
    request.prompt_text = "Go";
    request.models.push_back(ModelConfig{std::string("k"), "m", "M", "custom", std::string("e")});

    std::promise<void> streaming;
    auto streamed = streaming.get_future();
    auto closed = std::async(std::launch::async, [&] { return serve_one(listener.fd, streaming); });
    auto done = std::make_shared<std::promise<vespra::providers::RunOutput>>();
    auto output = done->get_future();
    a.runtime().spawn([&a, done, request, resolve]() -> asio::awaitable<void> {
      auto running = vespra::run_prompt_multi(a, a.state<vespra::Runs>(), request, resolve);
      vespra::providers::RunOutput out = co_await std::move(running);
      done->set_value(std::move(out));
    });
    streamed.wait();
    std::this_thread::sleep_for(5ms);  // the task is waiting for the next piece
    const auto stop = Clock::now();
    app.call("cancel_run", vespra::Json{{"runId", run_id}, {"key", "k"}});
    samples.push_back(ms(closed.get() - stop));
    cancelled += output.get().results.at(0).finish == "cancelled";
    app.pump();
  }
  std::sort(samples.begin(), samples.end());
  const double p99 = samples[samples.size() * 99 / 100];
  const bool pass = p99 <= kTargetP99Ms && cancelled == kSamples;
  fmt::print(
      "run_stop: {} stops ({} ended \"cancelled\"), cancel_run -> the fake sees the close: median {:.3f} ms, "
      "p99 {:.3f} ms (target <= {:.0f} ms), max {:.3f} ms {}\n",
      samples.size(), cancelled, samples[samples.size() / 2], p99, kTargetP99Ms, samples.back(),
      pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
