/*
 * Asks Claude to improve a prompt and reads the streamed answer to its end. The command checks the
 * text, resolves the connection and builds the instruction; improve_prompt then sends one request
 * as often as its attempts allow, and ask_model carries out each try. Below the command failures
 * travel as values, in a StreamOutcome's error or an expected, and only the command itself turns
 * them into a thrown Failure.
 */
#include "lib/ai_improve_prompt.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "platform/async/sleep.h"
#include "platform/async/watch.h"
#include "platform/errors.h"
#include "platform/unicode.h"
#include "providers/body_reading.h"
#include "providers/catalogue.h"
#include "providers/errors.h"
#include "providers/provider_client.h"
#include "providers/stream.h"

namespace vespra {
namespace {

using namespace asio::experimental::awaitable_operators;
using providers::ProviderConnection;
using providers::StreamOutcome;

// For failures before any of the answer was read: the text and token counts keep their defaults.
StreamOutcome failed(std::string sentence) {
  StreamOutcome outcome;
  outcome.error = std::move(sentence);
  return outcome;
}

// Reading stopped early: what arrived so far, with the reason.
StreamOutcome cut_short(const providers::StreamState& state, std::string sentence) {
  // The error is set beside the partial text and the token counts, so a caller has to look at
  // `error` before it uses `text`; improve_prompt does so.
  return StreamOutcome{state.text, state.finish, std::move(sentence), state.input_tokens,
                       state.output_tokens};
}

std::string transport_failure(const ProviderConnection& connection, const http::TransferError& error) {
  return providers::transport_error_message(connection, providers::transport_error(error));
}

// Feeds the body piece by piece to a StreamReader and maps each way the reading can end to an
// outcome. `response` and `connection` are borrowed, so the caller must keep both until this has
// finished.
asio::awaitable<StreamOutcome> read_stream(http::HttpResponse& response,
                                           const ProviderConnection& connection) {
  providers::StreamReader reader(connection);
  const auto no_events = [](std::string_view) {};
  // The reader's answer to each piece goes back to read_body. The event callback does nothing,
  // since an improvement shows no progress.
  auto on_piece = [&reader, &no_events](std::string_view piece) { return reader.feed(piece, no_events); };
  // Nothing stops an improvement but its own cancellation: this flag is never set.
  auto stop = async::make_watch(false);
  auto reading = providers::read_body(response, std::move(stop.rx), connection.read_limit, on_piece);
  const providers::BodyEnd end = co_await std::move(reading);
  switch (end.kind) {
    case providers::BodyEnd::Kind::ended:
      // Only a body that ran to its end is reported to the reader as ended; one that stopped at
      // `enough` goes straight to finish().
      reader.end(no_events);
      break;
    case providers::BodyEnd::Kind::enough:
      break;
    case providers::BodyEnd::Kind::cancelled:
    // Cancelled shares the timeout's sentence because the stop flag above is never set, so it
    // needs no wording of its own.
    case providers::BodyEnd::Kind::timeout:
      co_return cut_short(reader.state(), providers::read_timeout_message(connection));
    case providers::BodyEnd::Kind::failed:
      co_return cut_short(reader.state(), transport_failure(connection, *end.error));
  }
  co_return std::move(reader).finish();
}

// Trims before testing, so a goal of "   " gets the default and "  shorter " becomes "shorter".
// The result is a copy, as the trimmed view points into the caller's text.
std::string goal_or_default(std::string_view goal) {
  const std::string_view trimmed = unicode::trim(goal);
  return std::string(trimmed.empty() ? providers::kDefaultImproveGoal : trimmed);
}

}  // namespace

asio::awaitable<StreamOutcome> ask_model(const http::HttpClient& client, const ProviderConnection& connection,
                                         const providers::ChatRequest& request) {
  auto send = client.send(providers::chat_http_request(request));
  auto first_answer = async::sleep_for(connection.first_answer_limit);
  // Runs the request against the clock: the first to finish wins and the other is cancelled. Index
  // 0 is the request's result, index 1 the timer. The limit covers only the wait for the response;
  // reading the body has its own, read_limit.
  auto sent = co_await (std::move(send) || std::move(first_answer));
  if (sent.index() == 1) co_return failed(providers::first_answer_timeout_message(connection));
  auto& result = std::get<0>(sent);
  if (!result) co_return failed(transport_failure(connection, result.error()));
  http::HttpResponse response = std::move(*result);
  const int status = response.status();
  // Anything outside 200 to 299 is a failure, so 199 and 300 both end here. The sentence is
  // awaited because status_failure works from the response itself, which must stay alive
  // meanwhile.
  if (status < 200 || status > 299) {
    auto explaining = providers::status_failure(response, connection);
    co_return failed(co_await std::move(explaining));
  }
  // Awaited here and not handed on, since read_stream borrows `response`, which this frame owns.
  co_return co_await read_stream(response, connection);
}

asio::awaitable<std::expected<providers::ImproveResult, std::string>> improve_prompt(
    http::HttpClient client, ProviderConnection connection, std::string instruction) {
  providers::Params params;
  params.max_tokens = providers::kImproveMaxTokens;
  // Built once, before the loop: a request that can't be built fails without any sending, and each
  // attempt sends the same one.
  auto request = providers::build_chat_request(connection, providers::kImproveModel, instruction, params);
  if (!request) co_return std::unexpected(std::move(request.error()));

  std::string parse_failure;
  // Only an answer that can't be parsed reaches the next round. If the first is unusable and the
  // second parses, the second is returned; a transport, status or timeout error leaves at once.
  for (int attempt = 0; attempt < providers::kImproveAttempts; ++attempt) {
    StreamOutcome outcome = co_await ask_model(client, connection, *request);
    if (outcome.error) co_return std::unexpected(std::move(*outcome.error));
    auto parsed = providers::parse_improve_answer(outcome.text, outcome.finish);
    if (parsed) co_return std::move(*parsed);
    parse_failure = std::move(parsed.error());
  }
  // Holds the last attempt's reason, so "No object." would read "No object. Try again."
  co_return std::unexpected(fmt::format("{} Try again.", parse_failure));
}

asio::awaitable<OrderedJson> ai_improve_prompt(Keychain& keychain, const shell::ArgReader& args) {
  std::string prompt_text = args.text("promptText");
  std::string goal = args.text("goal");
  if (unicode::is_blank(prompt_text)) throw Failure("Write a prompt first.");

  std::string provider(providers::provider_id(providers::ProviderKind::claude));
  // Claude is fixed as the provider, so both optional settings are passed empty.
  std::optional<std::string> no_endpoint;
  std::optional<std::string> no_ollama;
  auto connection = co_await providers::resolve_provider(keychain, std::move(provider),
                                                         std::move(no_endpoint), std::move(no_ollama));
  // Whatever stopped the resolution, the way out is the same: a usable Anthropic key.
  if (!connection) throw Failure("AI Improve uses Claude: add an Anthropic API key in Settings.");

  std::string instruction = providers::improve_instruction(goal_or_default(goal), prompt_text);
  http::HttpClient client = providers::build_provider_client();
  auto result = co_await improve_prompt(std::move(client), std::move(*connection), std::move(instruction));
  if (!result) throw Failure(std::move(result.error()));
  co_return providers::to_json(*result);
}

}  // namespace vespra
