/*
 * Sends requests through HttpClient to a FakeHttpServer and compares the raw bytes it recorded, so
 * a changed header order, an added header or a different body encoding fails. Coroutines run on a
 * Runtime while the test thread waits in run_on(), and wait_for_requests() comes before the
 * recorded list is read. The last test covers header values that are refused before a connection
 * is made.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/fake_http_server.h"
#include "http_test_support.h"
#include "providers/errors.h"
#include "providers/provider_client.h"
#include "providers/requests.h"

namespace vespra::http {
namespace {

using fakes::FakeHttpServer;

// The port comes from the running fake, so the expected Host line has to be built in each test.
std::string host_line(const FakeHttpServer& fake) {
  return fmt::format("Host: 127.0.0.1:{}\r\n", fake.port());
}

// Exact bytes on the wire: the request line, Host, curl's Accept, then the caller's headers in the
// order given, and nothing else (no Accept-Encoding, User-Agent, Expect or made-up Content-Type).
TEST(HttpWire, RequestBytesAreExactlyWhatTheCallerGave) {
  FakeHttpServer fake;
  Runtime rt(2);
  const auto client = providers::build_provider_client();

  HttpRequest get = get_request(fake.base_url() + "/v1beta/models?pageSize=1000");
  get.headers = {{"x-goog-api-key", "k-1"}, {"anthropic-version", "2023-06-01"}};

  providers::ChatRequest chat;
  chat.url = fake.base_url() + "/v1/messages";
  chat.headers = {{"x-api-key", "sk-ant"}, {"anthropic-version", "2023-06-01"}};
  // The expected body has its keys sorted as model, stream, temperature and keeps the decimal
  // point of 1.0, which makes 45 bytes.
  chat.body = Json{{"stream", true}, {"model", "m"}, {"temperature", 1.0}};

  HttpRequest bare_post;
  bare_post.method = "POST";
  bare_post.url = fake.base_url() + "/bare";
  bare_post.body = std::string(2 << 20, 'x');  // past the size where curl would ask for 100-continue

  // The blank in the second value becomes +, the & becomes %26 so it does not start a new pair,
  // and é becomes %C3%A9, one escape for each UTF-8 byte. The whole body is 42 bytes.
  const auto form =
      form_request(fake.base_url() + "/token", {{"grant_type", "refresh_token"}, {"code", "a b&é"}});

  // run_on() returns only when a fetch has finished, so the requests go out one at a time and
  // seen[0] to seen[3] follow this list.
  for (const auto& request : {get, providers::chat_http_request(chat), bare_post, form}) {
    test::run_on<test::Fetched>(rt, [&] { return test::fetch(client, request); });
  }
  ASSERT_TRUE(fake.wait_for_requests(4));
  const auto seen = fake.requests();
  const std::string host = host_line(fake);
  EXPECT_EQ(seen[0].raw, "GET /v1beta/models?pageSize=1000 HTTP/1.1\r\n" + host +
                             "Accept: */*\r\n"
                             "x-goog-api-key: k-1\r\n"
                             "anthropic-version: 2023-06-01\r\n\r\n");
  EXPECT_EQ(seen[1].raw, "POST /v1/messages HTTP/1.1\r\n" + host +
                             "Accept: */*\r\n"
                             "content-type: application/json\r\n"
                             "x-api-key: sk-ant\r\n"
                             "anthropic-version: 2023-06-01\r\n"
                             "Content-Length: 45\r\n\r\n"
                             R"({"model":"m","stream":true,"temperature":1.0})");
  EXPECT_EQ(seen[2].raw, "POST /bare HTTP/1.1\r\n" + host + "Accept: */*\r\nContent-Length: 2097152\r\n\r\n" +
                             bare_post.body);
  EXPECT_EQ(seen[3].raw, "POST /token HTTP/1.1\r\n" + host +
                             "Accept: */*\r\n"
                             "content-type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: 42\r\n\r\n"
                             "grant_type=refresh_token&code=a+b%26%C3%A9");
}

TEST(HttpWire, UserAgentOnlyWhenTheClientSetsOne) {
  FakeHttpServer fake;
  Runtime rt(2);
  HttpClient account;
  // Setting the field adds one line between Host and Accept; the client from
  // build_provider_client() sends none in the test above.
  account.user_agent = "Vespra/0.7.0";
  account.total_limit = std::chrono::seconds(30);
  test::run_on<test::Fetched>(rt, [&] { return test::fetch(account, get_request(fake.base_url() + "/me")); });
  ASSERT_TRUE(fake.wait_for_requests(1));
  EXPECT_EQ(fake.requests()[0].raw,
            "GET /me HTTP/1.1\r\n" + host_line(fake) + "User-Agent: Vespra/0.7.0\r\nAccept: */*\r\n\r\n");
}

// A value that would split or end the header line is never written: nothing goes out, and the
// provider's sentence names the key without quoting it.
TEST(HttpWire, HeaderValuesThatCannotBeSentStopTheRequest) {
  FakeHttpServer fake;
  Runtime rt(2);
  const auto client = providers::build_provider_client();
  // Used only to word the message; the request below carries its own URL and key.
  const providers::ProviderConnection anthropic{
      "Anthropic", fake.base_url(), "k", {}, {}, providers::ProviderKind::claude};
  // The five values hold CR LF, a lone LF, a NUL, the control byte 0x01 and DEL. The explicit
  // length 10 keeps the text after the NUL, where a plain literal would end at "sk-".
  for (const std::string& bad :
       {std::string("sk-secret\r\nX-Evil: 1"), std::string("sk-secret\n"), std::string("sk-\0secret", 10),
        std::string("sk-\x01secret"), std::string("sk-secret\x7f")}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    auto request = json_request(fake.base_url() + "/v1/messages", "{}", {{"x-api-key", bad}});
    auto result = test::run_on<Result<HttpResponse>>(rt, [&] { return client.send(request); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), TransferError::Kind::bad_header);
    // Each bad value contains "secret", so finding it here would mean the cause quotes the key.
    EXPECT_EQ(std::string(result.error().cause()).find("secret"), std::string::npos);
    EXPECT_EQ(providers::transport_error_message(anthropic, result.error()),
              "Anthropic request failed: the API key holds characters that cannot be sent");
  }
  EXPECT_EQ(fake.connections(), 0u);

  // A tab is allowed inside a value.
  auto tabbed = get_request(fake.base_url() + "/t");
  tabbed.headers = {{"x-api-key", "a\tb"}};
  EXPECT_EQ(test::run_on<test::Fetched>(rt, [&] { return test::fetch(client, tabbed); }).status, 200);
  // The loop left nothing recorded, so this request is entry 0.
  ASSERT_TRUE(fake.wait_for_requests(1));
  EXPECT_EQ(fake.requests()[0].header("x-api-key"), "a\tb");
}

}  // namespace
}  // namespace vespra::http
