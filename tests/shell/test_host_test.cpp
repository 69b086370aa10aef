// The stdio test host as the page tests drive it: a process reading request lines and writing
// answer lines.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/json.h"
#include "support/temp_dir.h"

#ifdef VESPRA_TEST_HOST

namespace vespra {
namespace {

using namespace std::chrono_literals;

// One host in fresh folders of its own, so it is never a second instance of anything.
class Host {
 public:
  Host() {
    for (const char* d : {"data", "config", "runtime", "home"}) std::filesystem::create_directories(dir_ / d);
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
      ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
      ::setenv("HOME", (dir_ / "home").c_str(), 1);
      ::execl(VESPRA_TEST_HOST, VESPRA_TEST_HOST, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~Host() {
    if (in_ >= 0) ::close(in_);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
    ::close(err_);
  }

  void send(const std::string& line) {
    std::string text = line + "\n";
    for (std::size_t at = 0; at < text.size();) {
      ssize_t n = ::write(in_, text.data() + at, text.size() - at);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }

  // The next line the host writes, or nullopt when none comes in time.
  std::optional<Json> next(std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto eol = out_buf_.find('\n'); eol != std::string::npos) {
        std::string line = out_buf_.substr(0, eol);
        out_buf_.erase(0, eol + 1);
        return Json::parse(line);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms || !read_some(out_, out_buf_, static_cast<int>(left.count()))) return std::nullopt;
    }
  }

  // The next answer, skipping event batches.
  std::optional<Json> answer() {
    for (;;) {
      auto line = next();
      if (!line || !line->contains("events")) return line;
    }
  }

  // All the host wrote to stderr so far.
  std::string stderr_text() {
    while (read_some(err_, err_buf_, 0)) {
    }
    return err_buf_;
  }

 private:
  static bool read_some(int fd, std::string& into, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char chunk[65536];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    into.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  testing::TempDir dir_{"vespra-host-"};
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buf_, err_buf_;
};

Json answer_to(int id, bool ok, Json value) {
  return ok ? Json{{"id", id}, {"ok", true}, {"value", std::move(value)}}
            : Json{{"id", id}, {"ok", false}, {"error", std::move(value)}};
}

void expect_ready(Host& host) {
  auto ready = host.next();
  ASSERT_TRUE(ready.has_value()) << host.stderr_text();
  EXPECT_EQ(*ready, (Json{{"ready", true}}));
}

TEST(TestHost, AnswersEveryLineAndEchoesNothing) {
  Host host;
  expect_ready(host);
  const std::string secret = "sk-ant-never-in-stderr";
  // A line that can't be read, one that carries a key beside a lone surrogate, and then a plain
  // call: each gets its answer, in order, and none of what they said shows on stderr.
  host.send(R"({"id":1,"cmd":"nope","args":{"key":")" + secret + "\"");
  host.send(R"({"id":2,"cmd":"nope","args":{"key":")" + secret + R"(\ud800"}})");
  host.send(R"({"id":3,"cmd":"extract_prompt_variables","args":{"template":"{{a}}"}})");
  EXPECT_EQ(host.answer(), (Json{{"id", nullptr}, {"ok", false}, {"error", "The command message is not valid JSON."}}));
  EXPECT_EQ(host.answer(), answer_to(2, false, "Command nope not found"));
  EXPECT_EQ(host.answer(), answer_to(3, true, Json::array({"a"})));
  EXPECT_EQ(host.stderr_text().find(secret), std::string::npos) << host.stderr_text();
}

TEST(TestHost, TakesArgumentsNestedDeeperThanTheStackWouldCopy) {
  Host host;
  expect_ready(host);
  constexpr int kDepth = 100'000;
  host.send(R"({"id":1,"cmd":"nope","args":{"x":)" + std::string(kDepth, '[') + std::string(kDepth, ']') + "}}");
  host.send(R"({"id":2,"cmd":"extract_prompt_variables","args":{"template":"{{b}}"}})");
  EXPECT_EQ(host.answer(), answer_to(1, false, "Command nope not found")) << host.stderr_text();
  EXPECT_EQ(host.answer(), answer_to(2, true, Json::array({"b"})));
}

TEST(TestHost, RestartsAndReadsOn) {
  Host host;
  expect_ready(host);
  host.send(R"({"id":1,"cmd":"plugin:process|restart","args":{}})");
  EXPECT_EQ(host.answer(), answer_to(1, true, nullptr));
  // The same process runs the program again and reads the same input.
  expect_ready(host);
  host.send(R"({"id":2,"cmd":"extract_prompt_variables","args":{"template":"{{c}}"}})");
  EXPECT_EQ(host.answer(), answer_to(2, true, Json::array({"c"}))) << host.stderr_text();
}

}  // namespace
}  // namespace vespra

#endif
