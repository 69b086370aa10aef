#include "providers/run_model.h"

#include <asio/error.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/system_error.hpp>
#include <chrono>
#include <cstdint>
#include <utility>
#include <variant>

#include "platform/async/sleep.h"
#include "platform/http/response.h"
#include "providers/body_reading.h"
#include "providers/catalogue.h"
#include "providers/delta_emitter.h"
#include "providers/errors.h"
#include "providers/provider_client.h"
#include "providers/requests.h"
#include "providers/stream.h"

namespace vespra::providers {

namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

StreamOutcome failed(std::string sentence) {
  StreamOutcome outcome;
  outcome.error = std::move(sentence);
  return outcome;
}

StreamOutcome cancelled_before_answer() {
  StreamOutcome outcome;
  outcome.finish = "cancelled";
  return outcome;
}

// A stop while reading keeps the text and counts so far; it is no error, whatever was seen before.
StreamOutcome cancelled_while_reading(StreamReader& reader) {
  StreamOutcome outcome = std::move(reader).finish();
  outcome.finish = "cancelled";
  outcome.error.reset();
  return outcome;
}

// A failure while reading keeps the text, counts and finish reason so far.
StreamOutcome failed_while_reading(StreamReader& reader, std::string sentence) {
  StreamOutcome outcome = std::move(reader).finish();
  outcome.error = std::move(sentence);
  return outcome;
}

std::uint64_t elapsed_ms(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Resolving, sending and reading; every way it ends is an outcome. Only the task's own
// cancellation escapes.
asio::awaitable<StreamOutcome> ask_model(const RunShared& run, const ModelConfig& model,
                                         async::WatchReceiver<bool>& cancel, DeltaEmitter& deltas) {
  auto resolved = co_await run.resolve(model, run.ollama_url);
  if (!resolved) co_return failed(std::move(resolved.error()));
  const ProviderConnection& connection = *resolved;
  deltas.start();
  StreamReader reader(connection);

  auto chat = build_chat_request(connection, model.id, run.prompt, run.params);
  if (!chat) co_return failed(std::move(chat.error()));

  // Awaitables are built outside the co_await expressions (g++ 12, see external.h).
  http::HttpRequest request = chat_http_request(*chat);
  auto sending = wait_cancelled(cancel) || run.client.send(std::move(request)) ||
                 async::sleep_for(connection.first_answer_limit);
  auto head = co_await std::move(sending);
  if (head.index() == 0) co_return cancelled_before_answer();
  if (head.index() == 2) co_return failed(first_answer_timeout_message(connection));
  auto& sent = std::get<1>(head);
  if (!sent) co_return failed(transport_error_message(connection, transport_error(sent.error())));
  http::HttpResponse response = std::move(*sent);

  if (const int status = response.status(); status < 200 || status > 299) {
    // The explanation is read whether or not the model is stopped meanwhile.
    auto explaining = status_failure(response, connection);
    co_return failed(co_await std::move(explaining));
  }

  auto on_text = [&deltas](std::string_view text) { deltas.add(text); };
  auto on_piece = [&reader, &on_text](std::string_view piece) { return reader.feed(piece, on_text); };
  auto reading = read_body(response, std::move(cancel), connection.read_limit, on_piece);
  const BodyEnd end = co_await std::move(reading);
  switch (end.kind) {
    case BodyEnd::Kind::ended:
      reader.end(on_text);
      break;
    case BodyEnd::Kind::enough:  // the answer has ended; closing the response drops the rest
      break;
    case BodyEnd::Kind::cancelled:
      co_return cancelled_while_reading(reader);
    case BodyEnd::Kind::timeout:
      co_return failed_while_reading(reader, read_timeout_message(connection));
    case BodyEnd::Kind::failed:
      co_return failed_while_reading(reader,
                                     transport_error_message(connection, transport_error(*end.error)));
  }
  co_return std::move(reader).finish();
}

}  // namespace

ResolveConnection keychain_resolver(Keychain& keychain) {
  return [&keychain](const ModelConfig& model, const std::optional<std::string>& ollama_url) {
    return resolve_provider(keychain, model.provider, model.endpoint_id, ollama_url);
  };
}

asio::awaitable<void> wait_cancelled(async::WatchReceiver<bool>& cancel) {
  try {
    co_await cancel.wait_for([](bool stop) { return stop; });
    co_return;
  } catch (const asio::system_error& e) {
    if (e.code() != asio::error::eof) throw;
  }
  // The run left the registry: nothing can stop this model any more.
  for (;;) co_await async::sleep_for(std::chrono::hours(24));
}

asio::awaitable<ModelResult> run_model(std::shared_ptr<const RunShared> run, ModelConfig model,
                                       async::WatchReceiver<bool> cancel) {
  const auto start = Clock::now();
  const std::string& key = result_key(model);
  auto send_delta = [&run, &key](std::string text) {
    run->emit("model-delta", to_json(ModelDelta{run->run_id, key, std::move(text)}));
  };
  DeltaEmitter deltas(run->quiet, send_delta);

  StreamOutcome outcome = co_await ask_model(*run, model, cancel, deltas);
  deltas.flush();
  ModelResult result = build_model_result(model, std::move(outcome), elapsed_ms(start));
  run->emit("model-result", to_json(ModelResultEvent{run->run_id, result}));
  co_return result;
}

}  // namespace vespra::providers
