/*
 * Runs one model from connection to final result. run_model starts the clock and sets up the delta
 * emitter, and ask_model resolves the connection, builds the request and feeds the streamed answer
 * through a StreamReader, whose text goes to the emitter. Each way the call can end is mapped to a
 * StreamOutcome, which run_model turns into the result it emits and returns.
 */
#include "providers/run_model.h"

#include <asio/error.hpp>
#include <asio/system_error.hpp>
#include <chrono>
#include <cstdint>
#include <utility>

#include "platform/async/sleep.h"
#include "providers/catalogue.h"
#include "providers/delta_emitter.h"
#include "providers/provider_client.h"
#include "providers/requests.h"
#include "providers/stream.h"

namespace vespra::providers {

namespace {

using Clock = std::chrono::steady_clock;

StreamOutcome cancelled_before_answer() {
  StreamOutcome outcome;
  outcome.finish = "cancelled";
  return outcome;
}

// A stop while reading keeps the text and counts so far; it is no error, whatever was seen before.
StreamOutcome cancelled_while_reading(StreamReader& reader) {
  // finish() comes first because the two lines after it overwrite what it reports. It consumes the
  // reader, which must not be used again.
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

// The steady clock never runs backwards, so the cast cannot meet a negative value. Parts of a
// millisecond are cut off.
std::uint64_t elapsed_ms(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Resolving, sending and reading; every way it ends is an outcome. Only the task's own
// cancellation escapes.
asio::awaitable<StreamOutcome> ask_model(const RunShared& run, const ModelConfig& model,
                                         async::WatchReceiver<bool>& cancel, DeltaEmitter& deltas) {
  auto resolved = co_await run.resolve(model, run.ollama_url);
  if (!resolved) co_return failed_outcome(std::move(resolved.error()));
  const ProviderConnection& connection = *resolved;
  deltas.start();
  StreamReader reader(connection);

  auto chat = build_chat_request(connection, model.id, run.prompt, run.params);
  if (!chat) co_return failed_outcome(std::move(chat.error()));

  // Both lambdas hold references to locals of this coroutine, which stay alive because the call is
  // awaited here. The call also takes over `cancel`, so the caller's receiver is spent afterwards.
  auto on_text = [&deltas](std::string_view text) { deltas.add(text); };
  auto on_piece = [&reader, &on_text](std::string_view piece) { return reader.feed(piece, on_text); };
  // Awaitables are built outside the co_await expressions (g++ 12, see external.h).
  auto calling = call_provider(run.client, connection, chat_http_request(*chat),
                               StreamedBody{std::move(cancel), on_piece});
  const CallEnd end = co_await std::move(calling);
  switch (end.kind) {
    // Only a body read to its end is closed with reader.end, which may still hand over text; after
    // `enough` the reader goes straight to finish().
    case CallEnd::Kind::ended:
      reader.end(on_text);
      break;
    case CallEnd::Kind::enough:
      break;
    case CallEnd::Kind::stopped_before_answer:
      co_return cancelled_before_answer();
    case CallEnd::Kind::failed_before_answer:
      co_return failed_outcome(end.sentence);
    case CallEnd::Kind::stopped_while_reading:
      co_return cancelled_while_reading(reader);
    case CallEnd::Kind::failed_while_reading:
      co_return failed_while_reading(reader, end.sentence);
  }
  co_return std::move(reader).finish();
}

}  // namespace

ResolveConnection keychain_resolver(Keychain& keychain) {
  // A plain lambda, not a coroutine: it returns the awaitable of resolve_provider, so no coroutine
  // frame depends on the closure.
  return [&keychain](const ModelConfig& model, const std::optional<std::string>& ollama_url) {
    return resolve_provider(keychain, model.provider, model.endpoint_id, ollama_url);
  };
}

asio::awaitable<void> wait_cancelled(async::WatchReceiver<bool>& cancel) {
  try {
    co_await cancel.wait_for([](bool stop) { return stop; });
    co_return;
  } catch (const asio::system_error& e) {
    // `eof` marks the sending side as gone; anything else, cancellation included, is passed on.
    // The endless wait stands after the handler because co_await is not allowed inside one.
    if (e.code() != asio::error::eof) throw;
  }
  // The run left the registry: nothing can stop this model any more.
  for (;;) co_await async::sleep_for(std::chrono::hours(24));
}

asio::awaitable<ModelResult> run_model(std::shared_ptr<const RunShared> run, ModelConfig model,
                                       async::WatchReceiver<bool> cancel) {
  const auto start = Clock::now();
  // Refers into `model`, which lives in this coroutine's frame and must not be moved from while
  // deltas can still be sent.
  const std::string& key = result_key(model);
  auto send_delta = [&run, &key](std::string text) {
    run->emit("model-delta", to_json(ModelDelta{run->run_id, key, std::move(text)}));
  };
  DeltaEmitter deltas(run->quiet, send_delta);

  StreamOutcome outcome = co_await ask_model(*run, model, cancel, deltas);
  // Flushed before the result goes out, so that held-back text does not arrive after
  // "model-result".
  deltas.flush();
  ModelResult result = build_model_result(model, std::move(outcome), elapsed_ms(start));
  run->emit("model-result", to_json(ModelResultEvent{run->run_id, result}));
  co_return result;
}

}  // namespace vespra::providers
