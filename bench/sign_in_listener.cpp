// The sign-in listener under junk: 1,000 connections, each sending 9 KiB without a line end, wait
// in the backlog ahead of the browser's callback. Targets: every junk connection is answered 404,
// resident memory grows by at most 1 MiB while they are served, and the callback is served within
// 50 ms of the last junk answer.
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/auth/loopback_socket.h"
#include "auth/callback_listener.h"

namespace {

using Clock = std::chrono::steady_clock;
using vespra::testing::connect_loopback;
using vespra::testing::read_all;
using vespra::testing::send_all;
using namespace std::chrono_literals;

constexpr int kJunk = 1000;
constexpr std::size_t kJunkBytes = 9 * 1024;
constexpr double kTargetGrowthMiB = 1.0;
constexpr double kTargetCallbackMs = 50.0;
const std::string kState = "bench-state-0123456789abcdefghijklmnopqrstu";

// The second field of statm is the resident size in pages, so it is multiplied by the page size to
// give bytes.
long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

int main() {
  // One descriptor per waiting connection, and some to spare.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // The soft limit can be raised only as far as the hard one: with a hard limit of 4096 it becomes
  // 4096, not 8192.
  if (files.rlim_cur < 8192) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &files);
  }

  asio::io_context io;
  asio::ip::tcp::acceptor listener(io);
  listener.open(asio::ip::tcp::v4());
  // Port 0 lets the kernel pick a free port, which is read back below for the clients to connect
  // to.
  listener.bind({asio::ip::address_v4::loopback(), 0});
  listener.listen(asio::socket_base::max_listen_connections);
  const std::uint16_t port = listener.local_endpoint().port();
  // Nothing is accepted until the server thread runs io; from then on it works alongside the
  // connections made below.
  auto served = asio::co_spawn(io, vespra::auth::serve_sign_in_callback(listener, kState), asio::use_future);
  std::thread server([&] { io.run(); });

  // "GET /" is 5 characters, so the whole request is exactly kJunkBytes (9,216) long and its
  // request line never ends.
  const std::string junk = "GET /" + std::string(kJunkBytes - 5, 'a');
  const std::string callback =
      "GET /callback?code=the-code&state=" + kState + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<int> junk_fds;
  junk_fds.reserve(kJunk);
  std::string answer;
  answer.reserve(4096);

  std::atomic<bool> sampling{true};
  std::atomic<long> peak{0};
  const long baseline = resident_bytes();
  std::thread sampler([&] {
    while (sampling) {
      // Only this thread writes peak, so the separate load and store cannot lose an update. A rise
      // that comes and goes between two samples is missed.
      peak = std::max(peak.load(), resident_bytes());
      std::this_thread::sleep_for(200us);
    }
  });

  for (int i = 0; i < kJunk; ++i) {
    const int fd = connect_loopback(port, 20s);
    if (fd < 0 || !send_all(fd, junk)) {
      fmt::print("sign_in_listener: junk connection {} could not be made\n", i);
      return 1;
    }
    junk_fds.push_back(fd);
  }
  // Connected after all the junk, so it comes last in the queue.
  const int browser = connect_loopback(port, 20s);
  if (browser < 0 || !send_all(browser, callback)) {
    fmt::print("sign_in_listener: the callback connection could not be made\n");
    return 1;
  }

  // The browser's answer, timed the moment it arrives.
  Clock::time_point callback_at{};
  std::string callback_answer;
  // Read on its own thread because the main thread is busy with the junk answers; waiting for
  // those first would delay the timestamp.
  std::thread browser_reader([&] {
    char first = 0;
    // MSG_PEEK waits for the first byte but leaves it in the socket, so read_all still gets the
    // whole answer.
    if (::recv(browser, &first, 1, MSG_PEEK) == 1) callback_at = Clock::now();
    callback_answer = read_all(browser);
  });

  const std::string not_found =
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
      "0\r\nCache-Control: "
      "no-store\r\nConnection: close\r\n\r\n";
  int answered_404 = 0;
  Clock::time_point last_junk_at{};
  for (int fd : junk_fds) {
    answer = read_all(fd);
    last_junk_at = Clock::now();
    // The whole answer must match byte for byte, headers included; each match adds 1.
    answered_404 += answer == not_found;
    ::close(fd);
  }
  // The join must come before callback_at and callback_answer are read, since the other thread
  // writes them.
  browser_reader.join();
  sampling = false;
  sampler.join();
  ::close(browser);
  // get() is called only once the future is ready, so a listener that never finishes costs 5 s
  // instead of blocking forever.
  const bool got_code = served.wait_for(5s) == std::future_status::ready && served.get() == "the-code";
  // Makes io.run() return even if the callback was never served; otherwise the join could hang.
  io.stop();
  server.join();

  const double growth_mib = static_cast<double>(std::max(0L, peak.load() - baseline)) / (1024.0 * 1024.0);
  // The two instants come from different threads, so the callback may be stamped first: 0.3 ms
  // before the last junk answer gives -0.3, which is reported as 0.
  const double callback_ms =
      std::max(0.0, std::chrono::duration<double, std::milli>(callback_at - last_junk_at).count());
  const bool pass = answered_404 == kJunk && got_code && callback_answer.starts_with("HTTP/1.1 200 OK") &&
                    growth_mib <= kTargetGrowthMiB && callback_ms <= kTargetCallbackMs;
  fmt::print(
      "sign_in_listener: {} junk connections of {} bytes without CR LF -> {} answered 404 (target all); "
      "resident "
      "memory grew {:.3f} MiB (target <= {:.0f} MiB); callback {} {:.3f} ms after the last junk answer "
      "(target <= "
      "{:.0f} ms) {}\n",
      kJunk, kJunkBytes, answered_404, growth_mib, kTargetGrowthMiB, got_code ? "served" : "NOT served",
      callback_ms, kTargetCallbackMs, pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
