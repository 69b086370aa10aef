/*
 * Tests how the browser's redirect back to this machine is read and answered. The first tests feed
 * strings to parse_callback_request and query_value; the rest run serve_sign_in_callback on a real
 * loopback socket. There the coroutine runs on the fixture's thread while the test thread plays
 * the browser with blocking sockets. Each exchange shows up in two places: the bytes the client
 * reads, and a future that holds the code or the error sentence once the sign-in has ended. A test
 * must call start() before it connects or asks for the result.
 */
#include "auth/callback_listener.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "auth/loopback_socket.h"

namespace vespra::auth {
namespace {

using namespace std::chrono_literals;
using Kind = CallbackOutcome::Kind;

// Letters and digits only, so it goes into a query as it is; a case that wants an escape in it
// builds one.
const std::string kState = "Xw3W8wQxR1pDq0lXmvJ2Zr6b1dVJ4kC7mQe9tPp0aS4";

CallbackOutcome code(std::string c) {
  return {Kind::code, std::move(c)};
}
CallbackOutcome error(std::string e) {
  return {Kind::error, std::move(e)};
}
// The default-constructed outcome, expected when a request is not the callback. It differs from
// error(""), which is a callback that reports an error without text.
const CallbackOutcome kNot;

// The target goes in unescaped, so a case decides the exact bytes the parser sees.
std::string get(std::string target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The path is compared after URL parsing: "/x/.." and its "%2e%2e" spelling are resolved away and
// a backslash counts as a slash, but "%61" stays as written and so differs from "a". Query names
// and values are decoded before they are compared. For the state sent percent-encoded, kState[10]
// is 'p', which goes out as "%70" and must still match.
TEST(CallbackRequest, ClassifiesTheRequestLine) {
  const std::string s = "state=" + kState;
  const std::pair<std::string, CallbackOutcome> cases[] = {
      {get("/callback?code=abc&" + s), code("abc")},
      {get("/callback?" + s + "&code=abc"), code("abc")},
      {"GET /callback?code=abc&" + s, code("abc")},  // no version, no line end
      {"GET /callback?code=abc&" + s + " HTTP/1.1\n", code("abc")},
      {"GET\t/callback?code=abc&" + s + "\tHTTP/1.1\r\n", code("abc")},
      {get("/callback?code=a%2Bb+c&" + s), code("a+b c")},
      {get("/callback?code=%E2%9C%93&" + s), code("\xE2\x9C\x93")},
      {get("/callback?code=%FF&" + s), code("\xEF\xBF\xBD")},                     // invalid UTF-8 replaced
      {get("/callback?c%6Fde=abc&" + s), code("abc")},                            // names are decoded too
      {get("/callback?code=abc&state=" + kState + "&state=other"), code("abc")},  // the first state wins
      {get("/callback?code=abc&state=other&state=" + kState), kNot},
      {get("/callback?code=abc&state=" + kState.substr(0, 10) + "%" + fmt::format("{:02X}", kState[10]) +
           kState.substr(11)),
       code("abc")},  // a state sent percent-encoded
      {get("/callback?code=abc&state=" + kState + "x"), kNot},
      {get("/callback?code=abc&state=" + kState.substr(1)), kNot},
      {get("/callback?code=abc"), kNot},
      {get("/callback?code=&" + s), kNot},
      {get("/callback?code&" + s), kNot},  // a pair without "=" has the empty value
      {get("/callback?" + s), kNot},
      {get("/callback?error=access_denied&" + s), error("access_denied")},
      {get("/callback?error=access_denied&error_description=User+said+no&" + s), error("User said no")},
      {get("/callback?error=access_denied&error_description=&" + s), error("")},
      {get("/callback?error&" + s), error("")},
      {get("/callback?error=x&code=abc&" + s), error("x")},  // an error wins over a code
      {get("/callback?error=x&state=wrong"), kNot},
      {get("/x/../callback?code=abc&" + s), code("abc")},
      {get("/%2e%2e/callback?code=abc&" + s), code("abc")},
      {get("/a/%2E%2e/./callback?code=abc&" + s), code("abc")},
      {get("\\callback?code=abc&" + s), code("abc")},
      {get("/c%61llback?code=abc&" + s), kNot},  // an encoded letter does not match
      {get("/callback/?code=abc&" + s), kNot},
      {get("/Callback?code=abc&" + s), kNot},
      {get("/callback/x?code=abc&" + s), kNot},
      {get("/favicon.ico"), kNot},
      {"POST /callback?code=abc&" + s + " HTTP/1.1\r\n\r\n", kNot},
      {"get /callback?code=abc&" + s + " HTTP/1.1\r\n\r\n", kNot},
      {"GET\r\n/callback?code=abc&" + s + "\r\n", kNot},  // the target is not on the first line
      {"GET", kNot},
      {"", kNot},
      {get("/callback#code=abc&" + s), kNot},
      {get("/callback?code=abc&" + s + "#frag"), code("abc")},
  };
  for (const auto& [request, expected] : cases)
    EXPECT_EQ(parse_callback_request(request, kState), expected) << request;
}

// The first pair with the name wins, so "b" gives "x y" and not "2". A broken escape such as "%zz"
// stays as it is, and only the first "=" splits a pair, so "e=a=b" gives "a=b".
TEST(CallbackRequest, QueryValueDecodesFormData) {
  auto url = whatwg::parse_absolute_url("http://127.0.0.1/p?a=1&b=x+y&b=2&c&=empty&d=%zz&e=a=b");
  ASSERT_TRUE(url);
  EXPECT_EQ(query_value(*url, "a"), "1");
  EXPECT_EQ(query_value(*url, "b"), "x y");
  EXPECT_EQ(query_value(*url, "c"), "");
  EXPECT_EQ(query_value(*url, ""), "empty");
  EXPECT_EQ(query_value(*url, "d"), "%zz");
  EXPECT_EQ(query_value(*url, "e"), "a=b");
  // A missing name is nullopt, while "c" above, present without a value, is the empty string.
  // Callers can tell the two apart.
  EXPECT_EQ(query_value(*url, "f"), std::nullopt);
  auto bare = whatwg::parse_absolute_url("http://127.0.0.1/p");
  EXPECT_EQ(query_value(*bare, ""), std::nullopt);
}

// The listener over raw sockets ------------------------------------------------------------

// serve_sign_in_callback on a thread of its own, with a raw client in the test.
class Listener : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, so the number can be read only after bind. The socket
  // listens before start() returns, so a client can connect at once, even if the coroutine has not
  // reached its accept yet.
  void start(ReadLimits limits = {}) {
    listener_.open(asio::ip::tcp::v4());
    listener_.bind({asio::ip::address_v4::loopback(), 0});
    listener_.listen();
    port_ = listener_.local_endpoint().port();
    // Spawned before the thread starts: run() returns as soon as the context has no work, so an
    // empty context would end the thread before the coroutine ran.
    result_ = asio::co_spawn(io_, serve_sign_in_callback(listener_, kState, limits), asio::use_future);
    thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    if (thread_.joinable()) {
      asio::post(io_, [this] { listener_.close(); });
      // Makes run() return even while the coroutine still waits for a client, as it does after a
      // test that never completes the sign-in. Without it the join would hang.
      io_.stop();
      thread_.join();
    }
  }

  int connect_client() { return testing::connect_loopback(port_); }
  // A failed ASSERT leaves only this helper; the test itself goes on.
  static void send_text(int fd, std::string_view text) { ASSERT_TRUE(testing::send_all(fd, text)); }
  static std::string read_all(int fd) { return testing::read_all(fd); }
  // Returns once the listener closes the connection, or with what has come by the read limit. It
  // closes fd, so the caller must not use it again.
  static std::string answer(int fd) {
    std::string out = read_all(fd);
    ::close(fd);
    return out;
  }
  // True when the listener has written nothing within `wait`.
  static bool silent_for(int fd, std::chrono::milliseconds wait) {
    // The whole wait goes into the microseconds field, so it must stay below one second: 300 ms
    // becomes 300000.
    timeval limit{0, static_cast<suseconds_t>(wait.count() * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char c;
    // MSG_PEEK leaves the byte in place for a later answer(). A connection closed by the listener
    // gives 0 here and so does not count as silent.
    const bool silent = ::recv(fd, &c, 1, MSG_PEEK) < 0;
    // Back to the 10 s limit that connect_loopback sets by default.
    timeval back{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &back, sizeof back);
    return silent;
  }
  // Throws after 10 s instead of blocking the test run. get() uses the future up, so call this
  // once per test and do not call finished() after it.
  std::expected<std::string, std::string> result() {
    if (result_.wait_for(10s) != std::future_status::ready)
      throw std::runtime_error("the listener did not finish");
    return result_.get();
  }
  bool finished() { return result_.wait_for(0s) == std::future_status::ready; }

  // Declared before listener_, which is built on it and must be destroyed first.
  asio::io_context io_;
  asio::ip::tcp::acceptor listener_{io_};
  std::uint16_t port_ = 0;
  std::future<std::expected<std::string, std::string>> result_;
  std::thread thread_;
};

std::string head(std::string_view status, std::size_t length) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nCache-Control: "
      "no-store\r\nConnection: close\r\n\r\n",
      status, length);
}
const std::string k404 = head("404 Not Found", 0);

TEST_F(Listener, AnswersTheCallbackWithTheSuccessPageAndEnds) {
  start();
  // Pins the page's size, so the Content-Length of 358 expected below is tied to the real body.
  EXPECT_EQ(kSignedInPage.size(), 358u);
  int fd = connect_client();
  send_text(fd, get("/callback?code=the-code&state=" + kState));
  EXPECT_EQ(answer(fd), head("200 OK", 358) + std::string(kSignedInPage));
  EXPECT_EQ(result(), "the-code");
}

TEST_F(Listener, AWrongStateGetsA404AndTheRightOneStillSucceeds) {
  start();
  for (const std::string& other : {get("/callback?code=x&state=wrong"), get("/favicon.ico"),
                                   "POST /callback?code=x&state=" + kState + " HTTP/1.1\r\n\r\n"}) {
    int fd = connect_client();
    send_text(fd, other);
    EXPECT_EQ(answer(fd), k404) << other;
    // A request that does not match is answered, but the sign-in stays open for the next
    // connection.
    EXPECT_FALSE(finished());
  }
  int fd = connect_client();
  send_text(fd, get("/callback?code=right&state=" + kState));
  EXPECT_EQ(answer(fd).substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(result(), "right");
}

// The browser gets a normal 200 page although the sign-in fails; the decoded description appears
// only in the error sentence.
TEST_F(Listener, AnErrorGetsTheCancelledPageAndEndsTheSignIn) {
  start();
  EXPECT_EQ(kCancelledPage.size(), 208u);
  int fd = connect_client();
  send_text(fd, get("/callback?error=access_denied&error_description=Not+today&state=" + kState));
  EXPECT_EQ(answer(fd), head("200 OK", 208) + std::string(kCancelledPage));
  EXPECT_EQ(result(), std::unexpected("Sign-in was cancelled (Not today)."));
}

TEST_F(Listener, ReadsARequestLineSentInPieces) {
  start();
  int fd = connect_client();
  const std::string request = "GET /callback?code=pieces&state=" + kState + " HTTP/1.1\r\n";
  // Seven bytes at a time splits the line at awkward places: "GET /ca", then "llback?". No blank
  // line follows the request line, so the headers need not be complete for success.
  for (std::size_t at = 0; at < request.size(); at += 7) {
    send_text(fd, request.substr(at, 7));
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(answer(fd).substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(result(), "pieces");
}

TEST_F(Listener, ASilentClientIsAnsweredAfterFiveSeconds) {
  start();
  int fd = connect_client();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(answer(fd), k404);
  // The lower bound leaves 100 ms of slack below five seconds. The upper bound is the client's own
  // 10 s read limit, after which the answer would be empty and not the 404.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 4900ms);
  EXPECT_FALSE(finished());
}

TEST_F(Listener, EightKilobytesWithoutALineEndAreAnsweredAtOnce) {
  // Both time limits are far away, so only the amount of data can explain a prompt answer.
  start({60s, 60s});
  int fd = connect_client();
  send_text(fd, "GET /callback?code=x&state=" + kState + std::string(8192, 'a'));
  EXPECT_EQ(answer(fd), k404);  // within the socket's 10 s, so well before the 60 s limits
  int again = connect_client();
  send_text(again, get("/callback?code=after&state=" + kState));
  answer(again);
  EXPECT_EQ(result(), "after");
}

TEST_F(Listener, ASecondConnectionWaitsForTheFirst) {
  start();
  int first = connect_client();
  // The system completes this connection while the listener is still busy with the first, so
  // connecting and sending succeed and only the answer is held back.
  int second = connect_client();
  send_text(second, get("/callback?code=second&state=" + kState));
  EXPECT_TRUE(silent_for(second, 300ms));
  send_text(first, get("/not-it"));
  EXPECT_EQ(answer(first), k404);
  EXPECT_EQ(answer(second).substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(result(), "second");
}

TEST_F(Listener, ASlowClientRunsOutOfItsConnectionTime) {
  // One byte at a time, each well inside the per-read limit: the connection's limit ends it, and
  // what it sent is classified (a partial line: 404).
  start({400ms, 1s});
  int slow = connect_client();
  int waiting = connect_client();
  send_text(waiting, get("/callback?code=patient&state=" + kState));
  std::thread dribble([&] {
    // At 150 ms a byte, about seven bytes ("GET /ca") are out when the one-second limit ends the
    // connection. The whole text would take about 11 s, so the loop relies on the failed send to
    // stop early.
    for (char c : std::string("GET /callback?code=slow&state=" + kState)) {
      if (::send(slow, &c, 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(150ms);
    }
  });
  EXPECT_EQ(read_all(slow), k404);
  // Joined before the close, since the thread still sends on this descriptor.
  dribble.join();
  ::close(slow);
  EXPECT_EQ(answer(waiting).substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(result(), "patient");
}

}  // namespace
}  // namespace vespra::auth
