/*
 * Turns connections on the loopback port into one sign-in result. serve_sign_in_callback accepts a
 * connection, read_request_line gathers its bytes under two time limits, and
 * parse_callback_request classifies them with the help of query_value. The outcome picks the
 * answer that write_http_response sends and decides whether the loop accepts again. The functions
 * share no state beyond the connection handed along. Failures travel as values, except an aborted
 * accept or read, which is thrown to unwind the coroutine.
 */
#include "auth/callback_listener.h"

#include <array>
#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/system_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <vector>

#include <fmt/format.h>

#include "platform/unicode.h"
#include "platform/utf8.h"
#include "providers/whatwg_text.h"

namespace vespra::auth {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
// Errors arrive as the first tuple element instead of as exceptions. The || race in
// read_request_line relies on this: a failed read then ends the race at once, while a thrown error
// would leave || waiting for the timer.
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

// The buffer stops growing once it holds this much; one read more may pass it.
constexpr std::size_t kRequestBound = 8192;
// Sets how far the bound can be passed: a buffer of 8191 bytes still gets one read and may end at
// 9215.
constexpr std::size_t kReadSize = 1024;

// Runs of white space count as one separator and leave no empty words, so "GET  /callback
// HTTP/1.1" gives three words despite its double space.
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::u32string word;
  for (char32_t c : whatwg::utf8_to_code_points_lossy(line)) {
    if (unicode::is_white_space(c)) {
      if (!word.empty()) words.push_back(whatwg::to_utf8(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(whatwg::to_utf8(word));
  return words;
}

std::string form_decode(std::string_view text) {
  // Plus signs must go before percent-decoding, so that an encoded plus survives: "a+b%2Bc"
  // becomes "a b+c". In the other order both would turn into spaces.
  std::string plus_as_space(text);
  for (char& c : plus_as_space) {
    if (c == '+') c = ' ';
  }
  return utf8::decode_lossy(whatwg::percent_decode(plus_as_space));
}

// A cancelled operation means the listener is being dropped: leave at once.
void throw_if_aborted(const asio::error_code& ec) {
  if (ec == asio::error::operation_aborted) throw asio::system_error(ec);
}

// The request as far as the request line goes: up to its CR LF, until the bound, until the client
// stalls for one read's limit or runs out of the connection's, or until it closes.
asio::awaitable<std::string> read_request_line(tcp::socket& connection, const ReadLimits& limits) {
  using Clock = std::chrono::steady_clock;
  // Fixed once for the whole connection, so a client that sends a byte at a time can't extend it.
  const auto deadline = Clock::now() + limits.per_connection;
  asio::steady_timer timer(connection.get_executor());
  std::array<char, kReadSize> chunk{};
  std::string buffer;
  while (!(buffer.size() >= 2 && buffer.find("\r\n") != std::string::npos)) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    // The shorter limit wins. With the defaults of 5 s and 10 s, a read that starts 8 s in gets
    // only 2 s.
    timer.expires_after(std::min(left, limits.per_read));
    auto reading = connection.async_read_some(asio::buffer(chunk), kNoThrow) || timer.async_wait(kNoThrow);
    auto done = co_await std::move(reading);
    if (done.index() == 1) {
      // The timer also completes when the whole coroutine is cancelled, with an abort error; only
      // a timer that really ran out may fall through to the break.
      throw_if_aborted(std::get<0>(std::get<1>(done)));
      break;  // this read's limit, or the connection's
    }
    const auto [ec, n] = std::get<0>(done);
    throw_if_aborted(ec);
    if (ec || n == 0) break;
    buffer.append(chunk.data(), n);
    if (buffer.size() >= kRequestBound) break;
  }
  co_return buffer;
}

}  // namespace

CallbackOutcome parse_callback_request(std::string_view request, std::string_view expected_state) {
  const CallbackOutcome not_callback;
  std::string_view line = request.substr(0, request.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto words = words_of(line);
  if (words.size() < 2 || words[0] != "GET") return not_callback;
  const auto url = whatwg::parse_absolute_url("http://127.0.0.1" + words[1]);
  if (!url || url->path != "/callback") return not_callback;
  // Checked before the error and the code, so a request that lacks this sign-in's state can
  // neither cancel nor complete it.
  const auto state = query_value(*url, "state");
  if (!state || *state != expected_state) return not_callback;
  // An error wins over a code in the same query. With "error=access_denied" and no description,
  // the text is "access_denied" itself.
  if (const auto error = query_value(*url, "error")) {
    return {CallbackOutcome::Kind::error, query_value(*url, "error_description").value_or(*error)};
  }
  const auto code = query_value(*url, "code");
  // An empty code is no result: the caller answers 404 and keeps listening.
  if (!code || code->empty()) return not_callback;
  return {CallbackOutcome::Kind::code, *code};
}

std::optional<std::string> query_value(const whatwg::UrlFacts& url, std::string_view key) {
  if (!url.has_query) return std::nullopt;
  // Walks the pairs from left to right. For the key "state" in "a=1&state=x%20y", the first pair
  // is dropped, and the second matches and gives "x y".
  std::string_view rest = url.query;
  for (;;) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    // The name is decoded after the split, so an encoded "&" or "=" stays part of its name or
    // value. Without "=", eq is npos and the whole pair is the name.
    if (form_decode(pair.substr(0, eq)) == key)
      return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(amp + 1);
  }
}

asio::awaitable<void> write_http_response(tcp::socket& connection, std::string_view status,
                                          std::string_view body) {
  const std::string head = fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nCache-Control: "
      "no-store\r\nConnection: close\r\n\r\n",
      status, body.size());
  // Failures are ignored: the browser may have gone, and the listener goes on either way.
  co_await asio::async_write(connection, asio::buffer(head), kNoThrow);
  co_await asio::async_write(connection, asio::buffer(body.data(), body.size()), kNoThrow);
  // Ends the stream after the body, matching the "Connection: close" in the head.
  asio::error_code ignored;
  connection.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<std::expected<std::string, std::string>> serve_sign_in_callback(tcp::acceptor& listener,
                                                                                std::string expected_state,
                                                                                ReadLimits limits) {
  for (;;) {
    auto [accept_error, connection] = co_await listener.async_accept(kNoThrow);
    throw_if_aborted(accept_error);
    // Other accept failures end the sign-in instead of being retried, so a lasting one can't spin
    // this loop.
    if (accept_error) co_return std::unexpected(accept_error.message());

    const std::string request = co_await read_request_line(connection, limits);
    const CallbackOutcome outcome = parse_callback_request(utf8::decode_lossy(request), expected_state);
    switch (outcome.kind) {
      case CallbackOutcome::Kind::not_callback:
        // Covers side requests such as a browser's for /favicon.ico. The break leaves only the
        // switch; the connection closes as it goes out of scope, and the loop accepts the next
        // one.
        co_await write_http_response(connection, "404 Not Found", "");
        break;
      case CallbackOutcome::Kind::error:
        // The page goes out before the return, because returning destroys the connection.
        co_await write_http_response(connection, "200 OK", kCancelledPage);
        co_return std::unexpected(fmt::format("Sign-in was cancelled ({}).", outcome.text));
      case CallbackOutcome::Kind::code:
        co_await write_http_response(connection, "200 OK", kSignedInPage);
        co_return outcome.text;
    }
  }
}

}  // namespace vespra::auth
