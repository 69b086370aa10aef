// Added latency of the run task. A fake provider on 127.0.0.1 (plain blocking socket, so the
// instant of its write is known exactly) answers the head at once and writes one text piece more
// than 50 ms after the request, so the delta is due at once. Measured: from just before that write
// to the task's "model-delta" emit (transfer thread, task wake-up, line parsing, the event).
// Target: median <= 0.2 ms; p99 and the bare transfer (same write to the body piece's arrival in
// a plain reader, no run task) are shown beside it.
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

#include "platform/async/watch.h"
#include "platform/http/response.h"
#include "platform/runtime.h"
#include "providers/provider_client.h"
#include "providers/run_model.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vespra::providers::ModelConfig;
using vespra::providers::ProviderConnection;

constexpr int kSamples = 300;
constexpr double kTargetMedianMs = 0.2;

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
const std::string kPiece = "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n";
const std::string kEnd =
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
  ~Listener() { close(fd); }
};

// One accepted connection whose request has been read; closed on destruction.
struct Connection {
  int fd;
  explicit Connection(int listener) : fd(accept(listener, nullptr, nullptr)) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string request;
    char buf[8192];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    // The body follows the head; its bytes are not needed, and the answer ends the connection.
  }
  void send(const std::string& bytes) const {
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write");
  }
  void end() const { shutdown(fd, SHUT_WR); }
  ~Connection() { close(fd); }
};

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
  double median, p99, max;
};
Figures figures(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 99 / 100], v.back()};
}

// Answers the next connection with one streamed piece and times it: written → `seen`. The piece
// goes out after the first delta's 50 ms hold, so it is timed on its own.
double time_one_piece(const Listener& listener, std::future<Clock::time_point> seen, std::future<void> done) {
  Connection c(listener.fd);
  c.send(kHead);
  std::this_thread::sleep_for(55ms);
  const auto written = Clock::now();
  c.send(kPiece);
  const double sample = ms(seen.get() - written);
  c.send(kEnd);
  c.end();
  done.wait();
  return sample;
}

// Through the run task: written piece → "model-delta".
double through_run_task(vespra::Runtime& rt, const Listener& listener, const ProviderConnection& connection) {
  auto emitted = std::make_shared<std::promise<Clock::time_point>>();
  auto run = std::make_shared<vespra::providers::RunShared>();
  run->run_id = "bench";
  run->prompt = "Say x";
  run->client = vespra::providers::build_provider_client();
  run->emit = [emitted](std::string_view event, const vespra::OrderedJson&) {
    if (event == "model-delta") emitted->set_value(Clock::now());
  };
  run->resolve = [connection](const ModelConfig&, const std::optional<std::string>&)
      -> asio::awaitable<std::expected<ProviderConnection, std::string>> { co_return connection; };
  ModelConfig model{std::nullopt, "m", "M", "custom", std::string("e")};
  auto flag = vespra::async::make_watch(false);
  auto rx = std::make_shared<vespra::async::WatchReceiver<bool>>(std::move(flag.rx));
  auto done = std::make_shared<std::promise<void>>();
  rt.spawn([run, model, rx, done]() -> asio::awaitable<void> {
    auto running = vespra::providers::run_model(run, model, std::move(*rx));
    co_await std::move(running);
    done->set_value();
  });
  return time_one_piece(listener, emitted->get_future(), done->get_future());
}

// The bare transfer: written piece → next_piece() resumes.
double bare_transfer(vespra::Runtime& rt, const Listener& listener, const std::string& url) {
  auto got = std::make_shared<std::promise<Clock::time_point>>();
  auto done = std::make_shared<std::promise<void>>();
  rt.spawn([got, done, url]() -> asio::awaitable<void> {
    auto client = vespra::providers::build_provider_client();
    auto response = co_await client.send(vespra::http::get_request(url));
    if (response) {
      auto piece = co_await response->next_piece();
      got->set_value(Clock::now());
      while (piece && *piece) piece = co_await response->next_piece();
    }
    done->set_value();
  });
  return time_one_piece(listener, got->get_future(), done->get_future());
}

}  // namespace

int main() {
  Listener listener;
  vespra::Runtime rt;
  ProviderConnection connection;
  connection.provider_name = "Fake";
  connection.base_url = fmt::format("http://127.0.0.1:{}", listener.port);
  connection.kind = vespra::providers::ProviderKind::custom;

  std::vector<double> task, bare;
  for (int i = 0; i < kSamples; ++i) {
    task.push_back(through_run_task(rt, listener, connection));
    bare.push_back(bare_transfer(rt, listener, connection.base_url + "/bare"));
  }
  const Figures t = figures(task);
  const Figures b = figures(bare);
  const bool pass = t.median <= kTargetMedianMs;
  fmt::print(
      "run_delta_latency: {} pieces, written -> \"model-delta\" emitted: median {:.3f} ms (target <= {:.1f} "
      "ms), "
      "p99 {:.3f} ms, max {:.3f} ms; bare transfer, written -> piece read: median {:.3f} ms, p99 {:.3f} ms "
      "{}\n",
      task.size(), t.median, kTargetMedianMs, t.p99, t.max, b.median, b.p99, pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
