/*
 * Sends the improve instruction to the model and retries when the reply cannot be used.
 * ask_model() feeds the streamed pieces to a StreamReader and folds each way the call can end into
 * one StreamOutcome, so improve_prompt() has only its error to look at. improve_prompt() builds
 * the request once, sends it for each attempt, and hands the collected text to
 * parse_improve_answer().
 */
#include "providers/improve_request.h"

#include <utility>

#include <fmt/format.h>

#include "platform/async/watch.h"
#include "providers/errors.h"
#include "providers/improve.h"
#include "providers/provider_client.h"
#include "providers/stream.h"

namespace vespra::providers {

namespace {

// Reading stopped early: what arrived so far, with the reason.
StreamOutcome cut_short(const StreamState& state, std::string sentence) {
  // The text, finish reason and token counts are copied, because the state still belongs to the
  // reader.
  return StreamOutcome{state.text, state.finish, std::move(sentence), state.input_tokens,
                       state.output_tokens};
}

}  // namespace

asio::awaitable<StreamOutcome> ask_model(const http::HttpClient& client, const ProviderConnection& connection,
                                         const ChatRequest& request) {
  StreamReader reader(connection);
  const auto no_events = [](std::string_view) {};
  // The callback holds references to reader and no_events, so both must outlive the awaited call;
  // they stay in this coroutine's frame until it returns.
  auto on_piece = [&reader, &no_events](std::string_view piece) { return reader.feed(piece, no_events); };
  // Nothing stops an improvement but its own cancellation: this flag is never set.
  auto stop = async::make_watch(false);
  auto calling = call_provider(client, connection, chat_http_request(request),
                               StreamedBody{std::move(stop.rx), on_piece});
  const CallEnd end = co_await std::move(calling);
  switch (end.kind) {
    case CallEnd::Kind::ended:
      // The reader is told of the end only when the body really ran out. With `enough`, reading
      // ended before that, so this step is skipped and finish() alone closes the outcome.
      reader.end(no_events);
      break;
    case CallEnd::Kind::enough:
      break;
    case CallEnd::Kind::stopped_before_answer:  // never: the flag stays down
    case CallEnd::Kind::failed_before_answer:
      co_return failed_outcome(end.sentence);
    case CallEnd::Kind::stopped_while_reading:
      co_return cut_short(reader.state(), read_timeout_message(connection));
    case CallEnd::Kind::failed_while_reading:
      co_return cut_short(reader.state(), end.sentence);
  }
  co_return std::move(reader).finish();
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
    // An error wins over any text that arrived with it: partial text is dropped and no second
    // attempt is made.
    if (outcome.error) co_return std::unexpected(std::move(*outcome.error));
    auto parsed = parse_improve_answer(outcome.text, outcome.finish);
    if (parsed) co_return std::move(*parsed);
    parse_failure = std::move(parsed.error());
  }
  // Reached only when every attempt gave an unusable answer. The last failure is the one reported,
  // for example "Claude's answer had no JSON in it. Try again."
  co_return std::unexpected(fmt::format("{} Try again.", parse_failure));
}

}  // namespace vespra::providers
