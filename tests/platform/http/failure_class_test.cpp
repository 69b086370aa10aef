/*
 * Pins down how a request that dies in transit is classified and worded. Two tests send real
 * requests through the provider client, to fake servers on this machine, a closed port or an
 * unresolvable name, and check both the error's kind and the sentence built from it for a
 * provider. The last test leaves the network out and feeds curl codes, together with a phase and
 * time limits, straight into classify_failure. The helpers turn the asynchronous send into a
 * blocking call, so each check runs on a finished result.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "fakes/fake_http_server.h"
#include "http_test_support.h"
#include "platform/http/curl_api.h"
#include "platform/http/failure_class.h"
#include "providers/errors.h"
#include "providers/provider_client.h"

namespace vespra::http {
namespace {

using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using fakes::FakeResponse;
using Kind = TransferError::Kind;

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
std::uint16_t closed_port() {
  // Port 0 asks the system for a free port. The number is read before the acceptor's destructor
  // closes the listening socket, and io is declared first because the acceptor uses it and has to
  // be destroyed before it.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// The request lives in this frame and run_on returns only with the finished result, so the lambda
// can capture everything by reference.
Result<HttpResponse> send(Runtime& rt, const HttpClient& client, HttpRequest request) {
  return test::run_on<Result<HttpResponse>>(rt, [&] { return client.send(request); });
}

providers::ProviderConnection connection(std::string name, std::string base, providers::ProviderKind kind) {
  return providers::ProviderConnection{std::move(name), std::move(base), {}, {}, {}, kind};
}

// The three ways a connection is never set up, each in the connect class, worded by provider.
TEST(HttpFailure, NoConnectionIsAConnectFailure) {
  // Speaks HTTP without TLS: the https case below gets its TCP connection, but the handshake can't
  // succeed.
  FakeHttpServer plain;
  Runtime rt(2);
  const auto client = providers::build_provider_client();
  struct Case {
    const char* name;
    std::string base;
  };
  for (const Case& c :
       {Case{"closed port", fmt::format("http://127.0.0.1:{}", closed_port())},
        Case{"unresolvable name", "http://no-such-host.invalid"},
        Case{"TLS against a plain port", fmt::format("https://127.0.0.1:{}", plain.port())}}) {
    SCOPED_TRACE(c.name);
    auto result = send(rt, client, get_request(c.base + "/v1/models"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), Kind::connect) << result.error().cause();
    const std::string cause = result.error().cause();
    EXPECT_FALSE(cause.empty());
    const auto error = result.error();
    // The same error is worded in two ways: a hosted provider's sentence carries curl's cause,
    // while Ollama's drops it and asks whether the server is running.
    EXPECT_EQ(providers::transport_error_message(
                  connection("OpenAI", c.base, providers::ProviderKind::openai), error),
              fmt::format("Can't connect to OpenAI ({}): {}", c.base, cause));
    EXPECT_EQ(providers::transport_error_message(
                  connection("Ollama", c.base, providers::ProviderKind::ollama), error),
              fmt::format("Can't reach Ollama at {}. Is it running?", c.base));
  }
}

// The overall limit covers waiting for the headers and reading the body alike.
TEST(HttpFailure, OverallLimitIsATimeOut) {
  // Nothing in this test opens the gate, so a response waiting on it never goes on and only the
  // client's time limit can end the request. The handler holds its own shared pointer to it.
  auto never = std::make_shared<fakes::Gate>();
  FakeHttpServer fake([never](const fakes::RecordedRequest& r) {
    FakeResponse response;
    // "/head" holds back even the status and headers; another path sends them and "some", then
    // stalls in the body.
    if (r.target == "/head") response.head_gate = never;
    response.framing = FakeResponse::Framing::chunked;
    response.piece("some").piece("never", {}, never);
    return response;
  });
  Runtime rt(2);
  HttpClient client = providers::build_provider_client();
  client.total_limit = 150ms;

  auto held_head = send(rt, client, get_request(fake.base_url() + "/head"));
  ASSERT_FALSE(held_head.has_value());
  EXPECT_EQ(held_head.error().kind(), Kind::timeout) << held_head.error().cause();

  // A request's own limit replaces the client's.
  HttpRequest own_limit = get_request(fake.base_url() + "/body");
  own_limit.total_limit = 100ms;
  const auto read = test::run_on<Result<BodyRead>>(rt, [&]() -> asio::awaitable<Result<BodyRead>> {
    // This client's total_limit stays as built, so the 100ms set on the request is the limit under
    // test. A failed send would make must throw, so the timeout has to come out of read_body,
    // after the headers have arrived.
    HttpClient unlimited = providers::build_provider_client();
    auto response = test::must(co_await unlimited.send(own_limit));
    co_return co_await response.read_body(1 << 20);
  });
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind(), Kind::timeout);
  EXPECT_EQ(providers::transport_error_message(
                connection("Google", fake.base_url(), providers::ProviderKind::gemini), read.error()),
            "Google timed out");
}

// The class of each curl result, by whether the request had started going out.
TEST(HttpFailure, ClassByCodeAndPhase) {
  using detail::classify_failure;
  using detail::FailureContext;
  // The values are whether the request had started going out, the connect limit, and the overall
  // limit if there is one. They decide what a timeout before sending means: with 10s to connect
  // and 5s overall, the overall limit runs out first and the kind is timeout; with 30s overall,
  // the connect limit comes first and the kind is connect.
  const FailureContext before{false, 10s, std::nullopt};
  const FailureContext after{true, 10s, std::nullopt};
  const FailureContext short_overall{false, 10s, 5s};
  const FailureContext long_overall{false, 10s, 30s};
  struct Case {
    CURLcode code;
    FailureContext context;
    Kind kind;
  };
  // One code can change class with the phase: CURLE_RECV_ERROR is connect before sending and other
  // after it. Failing early is not enough by itself, as CURLE_URL_MALFORMAT is other although
  // nothing was sent.
  for (const Case& c : {
           Case{CURLE_COULDNT_RESOLVE_HOST, before, Kind::connect},
           Case{CURLE_COULDNT_RESOLVE_PROXY, before, Kind::connect},
           Case{CURLE_COULDNT_CONNECT, before, Kind::connect},
           Case{CURLE_SSL_CONNECT_ERROR, before, Kind::connect},
           Case{CURLE_PEER_FAILED_VERIFICATION, before, Kind::connect},
           Case{CURLE_SSL_CACERT_BADFILE, before, Kind::connect},
           Case{CURLE_PROXY, before, Kind::connect},
           Case{CURLE_OPERATION_TIMEDOUT, before, Kind::connect},  // the connect limit
           Case{CURLE_OPERATION_TIMEDOUT, long_overall, Kind::connect},
           Case{CURLE_OPERATION_TIMEDOUT, short_overall, Kind::timeout},
           Case{CURLE_OPERATION_TIMEDOUT, after, Kind::timeout},
           Case{CURLE_RECV_ERROR, before, Kind::connect},  // reset during the handshake
           Case{CURLE_RECV_ERROR, after, Kind::other},
           Case{CURLE_PARTIAL_FILE, after, Kind::other},
           Case{CURLE_GOT_NOTHING, after, Kind::other},
           Case{CURLE_URL_MALFORMAT, before, Kind::other},
       }) {
    SCOPED_TRACE(curl().easy_strerror(c.code));
    EXPECT_EQ(classify_failure(c.code, "", c.context).kind(), c.kind);
  }
  // The cause is curl's own account when it gave one, else the code's text.
  EXPECT_STREQ(classify_failure(CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 9", before)
                   .cause()
                   .c_str(),
               "Failed to connect to 127.0.0.1 port 9");
  EXPECT_STREQ(classify_failure(CURLE_COULDNT_CONNECT, "", before).cause().c_str(),
               curl().easy_strerror(CURLE_COULDNT_CONNECT));
}

}  // namespace
}  // namespace vespra::http
