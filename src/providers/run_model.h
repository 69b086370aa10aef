#pragma once
#include <asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/async/watch.h"
#include "platform/http/client.h"
#include "platform/json.h"
#include "platform/keychain.h"
#include "providers/connection.h"
#include "providers/records.h"

namespace vespra::providers {

// Sends one event to every listener of the page; never waits for the page.
using EmitEvent = std::function<void(std::string_view event, const OrderedJson& payload)>;

// A model entry and the run's Ollama address → the model's connection, or the sentence that stops
// the model. The connection carries the time limits the task applies.
using ResolveConnection = std::function<asio::awaitable<std::expected<ProviderConnection, std::string>>(
    const ModelConfig& model, const std::optional<std::string>& ollama_url)>;

// resolve_provider over the credential store, which must outlive every call.
ResolveConnection keychain_resolver(Keychain& keychain);

// What the model tasks of one run share, read only.
struct RunShared {
  std::string run_id;
  std::string prompt;  // the filled template
  Params params;
  std::optional<std::string> ollama_url;
  bool quiet = false;
  http::HttpClient client;  // one per run, shared by its models
  EmitEvent emit;
  ResolveConnection resolve;
};

// Asks one model and streams its answer to the page as "model-delta" events, then announces the
// result as "model-result" and returns it. Every failure of the model (resolution, network, status,
// time limits, stream errors) and a stop through `cancel` end up in the result; only the task's own
// cancellation by the runtime escapes, as an exception, and then no "model-result" is sent.
asio::awaitable<ModelResult> run_model(std::shared_ptr<const RunShared> run, ModelConfig model,
                                       async::WatchReceiver<bool> cancel);

// Completes once the flag reads true. When the sending side is gone the flag can no longer change,
// so the wait never completes (it still ends on cancellation).
asio::awaitable<void> wait_cancelled(async::WatchReceiver<bool>& cancel);

}  // namespace vespra::providers
