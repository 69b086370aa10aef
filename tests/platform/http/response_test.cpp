/*
 * Checks what a caller gets from an HTTP answer: status, headers, body, and the error when the
 * body breaks off. The tests script a FakeHttpServer, send through the provider client, and read
 * the body either at once with read_body, up to a cap, or bit by bit with next_piece. Reading
 * happens inside a coroutine on the runtime, which hands back plain values, so the checks run only
 * once the exchange is over. Some tests also check the sentence a user would see for the status or
 * error.
 */
#include <gtest/gtest.h>

#include "fakes/fake_http_server.h"
#include "http_test_support.h"
#include "platform/async/sleep.h"
#include "providers/errors.h"
#include "providers/provider_client.h"

namespace vespra::http {
namespace {

using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using fakes::FakeResponse;
using Framing = FakeResponse::Framing;

// Reads piece by piece; a failure ends the read and is kept beside the text so far.
struct Streamed {
  std::string text;
  std::size_t pieces = 0;
  std::optional<TransferError> error;
};

// next_piece has three outcomes: an error, an empty optional at the end of the body, or a piece of
// text. Text gathered before an error stays in the result. The response is taken by reference, so
// the caller must keep it alive until this coroutine finishes, as stream_from does by awaiting it
// in the frame that owns the response.
asio::awaitable<Streamed> stream(HttpResponse& response) {
  Streamed out;
  for (;;) {
    auto next = co_await response.next_piece();
    if (!next) {
      out.error = next.error();
      co_return out;
    }
    if (!*next) co_return out;
    out.text += **next;
    ++out.pieces;
  }
}

// One GET of `fake`'s "/s", read piece by piece.
Streamed stream_from(const FakeHttpServer& fake) {
  Runtime rt(2);
  const auto client = providers::build_provider_client();
  return test::run_on<Streamed>(rt, [&]() -> asio::awaitable<Streamed> {
    auto response = test::must(co_await client.send(get_request(fake.base_url() + "/s")));
    co_return co_await stream(response);
  });
}

// The whole answer to one request: status, headers in order, body.
struct Whole {
  int status;
  Headers headers;
  std::string body;
};

Whole fetch_whole(HttpRequest request) {
  Runtime rt(2);
  const auto client = providers::build_provider_client();
  // The request is moved out through a reference capture, so this lambda is good for one call
  // only.
  return test::run_on<Whole>(rt, [&]() -> asio::awaitable<Whole> {
    auto response = test::must(co_await client.send(std::move(request)));
    auto body = test::must(co_await response.read_body(1 << 20));
    co_return Whole{response.status(), response.headers(), body.bytes};
  });
}

TEST(HttpResponse, StatusAndHeadersInOrder) {
  FakeHttpServer fake([](const fakes::RecordedRequest&) {
    auto r = FakeResponse::text(429, R"({"error":{"message":"slow down"}})", "application/json");
    r.headers.emplace_back("Retry-After", "7");
    r.headers.emplace_back("X-Multi", "one");
    r.headers.emplace_back("x-multi", "two");
    return r;
  });
  const Whole seen = fetch_whole(get_request(fake.base_url() + "/x"));
  EXPECT_EQ(seen.status, 429);
  // Headers keep the order and case in which they were sent, and the repeated name stays as two
  // entries. The 33 is the byte length of the JSON body above.
  EXPECT_EQ(seen.headers, (Headers{{"Content-Type", "application/json"},
                                   {"Retry-After", "7"},
                                   {"X-Multi", "one"},
                                   {"x-multi", "two"},
                                   {"Content-Length", "33"}}));
  // The lookup ignores case: the header was sent as "Retry-After".
  EXPECT_EQ(find_header(seen.headers, "retry-after"), "7");
  EXPECT_EQ(providers::http_status_message("OpenAI", seen.status, seen.body),
            "OpenAI: rate limit or quota reached (429): slow down");
}

// Interim 1xx answers are not the response: send completes with the final status and only its
// headers.
TEST(HttpResponse, InterimAnswersAreSkipped) {
  FakeHttpServer fake([](const fakes::RecordedRequest&) {
    auto r = FakeResponse::text(200, "final");
    r.interim = {{100, {}}, {103, {{"Link", "</style.css>; rel=preload"}}}};
    return r;
  });
  const Whole seen = fetch_whole(json_request(fake.base_url() + "/x", "{}"));
  EXPECT_EQ(seen.status, 200);
  EXPECT_EQ(seen.headers, (Headers{{"Content-Type", "text/plain"}, {"Content-Length", "5"}}));
  EXPECT_EQ(seen.body, "final");
}

TEST(HttpResponse, BodyArrivesInPiecesWhateverTheFraming) {
  for (Framing framing : {Framing::content_length, Framing::chunked, Framing::until_close}) {
    SCOPED_TRACE(static_cast<int>(framing));
    FakeHttpServer fake([framing](const fakes::RecordedRequest&) {
      FakeResponse r;
      r.framing = framing;
      // The 30ms gaps keep the pieces apart on the wire, so that they can be seen arriving one by
      // one.
      r.piece("data: one\n\n").piece("data: two\n\n", 30ms).piece("data: three\n\n", 30ms);
      return r;
    });
    const auto got = stream_from(fake);
    // The text after << is evaluated only when the check fails, so the error is read only when
    // there is one.
    EXPECT_FALSE(got.error) << got.error->cause();
    EXPECT_EQ(got.text, "data: one\n\ndata: two\n\ndata: three\n\n");
    EXPECT_GE(got.pieces, 3u);  // each piece is handed over as it arrives, not gathered to the end
  }
}

// The connection closing before the announced end is a failure, after the text that did arrive.
TEST(HttpResponse, BodyCutShortFailsAfterTheTextSoFar) {
  // until_close is left out because there the closing of the connection is itself the end of the
  // body, so a cut could not be told from a normal finish.
  for (Framing framing : {Framing::content_length, Framing::chunked}) {
    SCOPED_TRACE(static_cast<int>(framing));
    FakeHttpServer fake([framing](const fakes::RecordedRequest&) {
      FakeResponse r;
      r.framing = framing;
      r.cut = true;
      r.piece("partial ").piece("answer", 20ms);
      return r;
    });
    const auto got = stream_from(fake);
    EXPECT_EQ(got.text, "partial answer");
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error->kind(), TransferError::Kind::other);
    const providers::ProviderConnection openai{
        "OpenAI", fake.base_url(), {}, {}, {}, providers::ProviderKind::openai};
    EXPECT_EQ(providers::transport_error_message(openai, *got.error),
              std::string("OpenAI request failed: ") + got.error->cause());
  }
}

TEST(HttpResponse, ReadBodyStopsAtTheCap) {
  FakeHttpServer fake([](const fakes::RecordedRequest&) { return FakeResponse::text(500, "0123456789"); });
  Runtime rt(2);
  const auto client = providers::build_provider_client();
  struct Case {
    std::size_t cap;
    std::string bytes;
    bool cut;
  };
  // The cap limits the bytes kept, and cut tells whether the body had more. With ten bytes sent, a
  // cap of 4 keeps "0123" and is cut, while a cap of exactly 10 is not, so reaching the cap must
  // not count as exceeding it. A cap of 0 keeps nothing and is still cut.
  for (const Case& c : {Case{4, "0123", true}, Case{10, "0123456789", false}, Case{11, "0123456789", false},
                        Case{0, "", true}}) {
    SCOPED_TRACE(c.cap);
    const auto body = test::run_on<BodyRead>(rt, [&]() -> asio::awaitable<BodyRead> {
      auto response = test::must(co_await client.send(get_request(fake.base_url() + "/e")));
      co_return test::must(co_await response.read_body(c.cap));
    });
    EXPECT_EQ(body.bytes, c.bytes);
    EXPECT_EQ(body.cut, c.cut);
  }
}

// A reader slower than the network: the transfer pauses while its buffer is full and resumes as
// the reader catches up, and not a byte is lost or reordered.
TEST(HttpResponse, SlowReaderGetsEveryByteInOrder) {
  std::string body(6 << 20, '\0');
  // Neighbouring bytes differ, and the i / 4096 term shifts the pattern at each 4096-byte block,
  // which breaks its 26-byte period. For example, byte 0 is 'a', byte 1 is 'h', and byte 4096 is
  // (28672 + 1) % 26 = 21, a 'v'.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  FakeHttpServer fake([&body](const fakes::RecordedRequest&) {
    FakeResponse r;
    r.framing = Framing::chunked;
    // Six pieces of 1 MiB each.
    for (std::size_t at = 0; at < body.size(); at += 1 << 20) r.piece(body.substr(at, 1 << 20));
    return r;
  });
  Runtime rt(2);
  const auto client = providers::build_provider_client();
  const auto got = test::run_on<Streamed>(rt, [&]() -> asio::awaitable<Streamed> {
    auto response = test::must(co_await client.send(get_request(fake.base_url() + "/big")));
    Streamed out;
    // The loop ends on the empty optional that marks the end of the body; a transfer error makes
    // must throw and fails the test.
    while (auto piece = test::must(co_await response.next_piece())) {
      out.text += *piece;
      ++out.pieces;
      // Sleeping after every eighth piece lets data pile up behind the reader.
      if (out.pieces % 8 == 0) co_await async::sleep_for(1ms);
    }
    co_return out;
  });
  EXPECT_EQ(got.text.size(), body.size());
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two bodies of 6 MiB.
  EXPECT_TRUE(got.text == body);
}

// A provider client follows no redirect: the 3xx is the answer, and the key never reaches the
// other host.
TEST(HttpResponse, RedirectIsTheAnswerAndTheKeyStaysHome) {
  FakeHttpServer elsewhere;
  FakeHttpServer provider([&elsewhere](const fakes::RecordedRequest&) {
    auto r = FakeResponse::text(302, "moved");
    r.headers.emplace_back("Location", elsewhere.base_url() + "/v1/messages");
    return r;
  });
  Runtime rt(2);
  const auto client = providers::build_provider_client();
  auto request = json_request(provider.base_url() + "/v1/messages", "{}", {{"x-api-key", "sk-ant"}});
  const auto got = test::run_on<test::Fetched>(rt, [&] { return test::fetch(client, request); });
  EXPECT_EQ(got.status, 302);
  EXPECT_EQ(providers::http_status_message("Anthropic", got.status, got.body),
            "Anthropic is having problems (302): moved");
  EXPECT_EQ(provider.requests().size(), 1u);
  // Counts connections, not requests, so even connecting to the other host without sending
  // anything would fail the test.
  EXPECT_EQ(elsewhere.connections(), 0u);
}

}  // namespace
}  // namespace vespra::http
