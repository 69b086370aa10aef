/*
 * Performs one HTTP call to a provider and reports how it ended as a CallEnd, with a ready
 * sentence for failures. call_provider() picks one of two paths by the body type: the whole body
 * is read into memory, or pieces go to a callback as they arrive. The streamed path first races
 * the response against a stop signal and a time limit, then checks the status, and only then
 * starts reading the body.
 */
#include "providers/provider_client.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <utility>

#include "platform/async/sleep.h"
#include "providers/body_reading.h"
#include "providers/errors.h"
#include "providers/run_model.h"

namespace vespra::providers {

namespace {

using namespace asio::experimental::awaitable_operators;

// Redirect statuses such as 304 count as failures too.
bool is_success(int status) {
  return status >= 200 && status <= 299;
}

CallEnd ended_as(CallEnd::Kind kind, std::string sentence = {}) {
  CallEnd end;
  end.kind = kind;
  end.sentence = std::move(sentence);
  return end;
}

// Sets no time limit of its own, so the caller puts one on the request. A body that breaks off is
// also reported as failed_before_answer, because nothing was handed out yet.
asio::awaitable<CallEnd> call_whole(const http::HttpClient& client, const ProviderConnection& connection,
                                    http::HttpRequest request, WholeBody whole) {
  using Kind = CallEnd::Kind;
  auto response = co_await client.send(std::move(request));
  if (!response)
    co_return ended_as(Kind::failed_before_answer, transport_error_message(connection, response.error()));
  auto body = co_await response->read_body(whole.max_bytes);
  if (!body)
    co_return ended_as(Kind::failed_before_answer, transport_error_message(connection, body.error()));
  // The status is checked after the body is read so that the provider's explanation can go into
  // the sentence.
  if (const int status = response->status(); !is_success(status)) {
    co_return ended_as(Kind::failed_before_answer,
                       http_status_message(connection.provider_name, status, body->bytes));
  }
  // The kind keeps CallEnd's default; fetch_page() uses the body only when that kind is `ended`.
  CallEnd end;
  end.body = std::move(*body);
  co_return end;
}

asio::awaitable<CallEnd> call_streamed(const http::HttpClient& client, const ProviderConnection& connection,
                                       http::HttpRequest request, StreamedBody streamed) {
  using Kind = CallEnd::Kind;
  // Awaitables are built outside the co_await expressions (g++ 12, see external.h).
  auto sending = wait_cancelled(streamed.stop) || client.send(std::move(request)) ||
                 async::sleep_for(connection.first_answer_limit);
  // The first of the three to finish cancels the others. The index follows the order of the
  // operands: 0 is the stop signal, 1 the response, 2 the time limit. Reordering them means
  // changing the checks below.
  auto head = co_await std::move(sending);
  if (head.index() == 0) co_return ended_as(Kind::stopped_before_answer);
  if (head.index() == 2)
    co_return ended_as(Kind::failed_before_answer, first_answer_timeout_message(connection));
  auto& sent = std::get<1>(head);
  if (!sent)
    co_return ended_as(Kind::failed_before_answer, transport_error_message(connection, sent.error()));
  // Moved into this frame so that the response stays open while its body is read.
  http::HttpResponse response = std::move(*sent);

  // Checking the status first keeps an error body away from on_piece, which expects the answer's
  // own data.
  if (!is_success(response.status())) {
    // The explanation is read whether or not the call is stopped meanwhile.
    auto explaining = status_failure(response, connection);
    co_return ended_as(Kind::failed_before_answer, co_await std::move(explaining));
  }

  // From here the first-answer limit no longer applies; read_limit bounds the wait for each piece,
  // and the stop signal is handed over to the reading.
  auto reading =
      read_body(response, std::move(streamed.stop), connection.read_limit, std::move(streamed.on_piece));
  const BodyEnd end = co_await std::move(reading);
  switch (end.kind) {
    case BodyEnd::Kind::ended:
      break;
    case BodyEnd::Kind::enough:  // the answer has ended; closing the response drops the rest
      co_return ended_as(Kind::enough);
    case BodyEnd::Kind::cancelled:
      co_return ended_as(Kind::stopped_while_reading);
    case BodyEnd::Kind::timeout:
      co_return ended_as(Kind::failed_while_reading, read_timeout_message(connection));
    case BodyEnd::Kind::failed:
      // The error is dereferenced only for this kind of end.
      co_return ended_as(Kind::failed_while_reading, transport_error_message(connection, *end.error));
  }
  co_return ended_as(Kind::ended);
}

}  // namespace

http::HttpClient build_provider_client() {
  http::HttpClient client;
  // Limits only connecting; the waits after that are bounded by the request or the connection's
  // own limits.
  client.connect_limit = std::chrono::seconds(10);
  return client;
}

http::HttpRequest chat_http_request(const ChatRequest& request) {
  return http::json_request(request.url, body_text(request), request.headers);
}

asio::awaitable<CallEnd> call_provider(const http::HttpClient& client, const ProviderConnection& connection,
                                       http::HttpRequest request,
                                       std::variant<StreamedBody, WholeBody> body) {
  if (auto* whole = std::get_if<WholeBody>(&body)) {
    auto calling = call_whole(client, connection, std::move(request), *whole);
    co_return co_await std::move(calling);
  }
  // The variant has just two alternatives, so std::get cannot fail once WholeBody is ruled out.
  auto calling =
      call_streamed(client, connection, std::move(request), std::move(std::get<StreamedBody>(body)));
  co_return co_await std::move(calling);
}

}  // namespace vespra::providers
