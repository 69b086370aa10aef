#include "providers/improve_request.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "platform/async/sleep.h"
#include "platform/async/watch.h"
#include "providers/body_reading.h"
#include "providers/errors.h"
#include "providers/improve.h"
#include "providers/provider_client.h"
#include "providers/stream.h"

namespace vespra::providers {

namespace {

using namespace asio::experimental::awaitable_operators;

StreamOutcome failed(std::string sentence) {
  StreamOutcome outcome;
  outcome.error = std::move(sentence);
  return outcome;
}

// Reading stopped early: what arrived so far, with the reason.
StreamOutcome cut_short(const StreamState& state, std::string sentence) {
  return StreamOutcome{state.text, state.finish, std::move(sentence), state.input_tokens,
                       state.output_tokens};
}

std::string transport_failure(const ProviderConnection& connection, const http::TransferError& error) {
  return transport_error_message(connection, transport_error(error));
}

asio::awaitable<StreamOutcome> read_stream(http::HttpResponse& response,
                                           const ProviderConnection& connection) {
  StreamReader reader(connection);
  const auto no_events = [](std::string_view) {};
  auto on_piece = [&reader, &no_events](std::string_view piece) { return reader.feed(piece, no_events); };
  // Nothing stops an improvement but its own cancellation: this flag is never set.
  auto stop = async::make_watch(false);
  auto reading = read_body(response, std::move(stop.rx), connection.read_limit, on_piece);
  const BodyEnd end = co_await std::move(reading);
  switch (end.kind) {
    case BodyEnd::Kind::ended:
      reader.end(no_events);
      break;
    case BodyEnd::Kind::enough:
      break;
    case BodyEnd::Kind::cancelled:
    case BodyEnd::Kind::timeout:
      co_return cut_short(reader.state(), read_timeout_message(connection));
    case BodyEnd::Kind::failed:
      co_return cut_short(reader.state(), transport_failure(connection, *end.error));
  }
  co_return std::move(reader).finish();
}

}  // namespace

asio::awaitable<StreamOutcome> ask_model(const http::HttpClient& client, const ProviderConnection& connection,
                                         const ChatRequest& request) {
  auto send = client.send(chat_http_request(request));
  auto first_answer = async::sleep_for(connection.first_answer_limit);
  auto sent = co_await (std::move(send) || std::move(first_answer));
  if (sent.index() == 1) co_return failed(first_answer_timeout_message(connection));
  auto& result = std::get<0>(sent);
  if (!result) co_return failed(transport_failure(connection, result.error()));
  http::HttpResponse response = std::move(*result);
  const int status = response.status();
  if (status < 200 || status > 299) {
    auto explaining = status_failure(response, connection);
    co_return failed(co_await std::move(explaining));
  }
  co_return co_await read_stream(response, connection);
}

asio::awaitable<std::expected<ImproveResult, std::string>> improve_prompt(
    http::HttpClient client, ProviderConnection connection, std::string instruction) {
  Params params;
  params.max_tokens = kImproveMaxTokens;
  auto request = build_chat_request(connection, kImproveModel, instruction, params);
  if (!request) co_return std::unexpected(std::move(request.error()));

  std::string parse_failure;
  for (int attempt = 0; attempt < kImproveAttempts; ++attempt) {
    StreamOutcome outcome = co_await ask_model(client, connection, *request);
    if (outcome.error) co_return std::unexpected(std::move(*outcome.error));
    auto parsed = parse_improve_answer(outcome.text, outcome.finish);
    if (parsed) co_return std::move(*parsed);
    parse_failure = std::move(parsed.error());
  }
  co_return std::unexpected(fmt::format("{} Try again.", parse_failure));
}

}  // namespace vespra::providers
