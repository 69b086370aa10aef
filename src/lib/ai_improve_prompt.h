#pragma once
#include <asio/awaitable.hpp>
#include <expected>
#include <string>

#include "platform/http/client.h"
#include "platform/json.h"
#include "platform/keychain.h"
#include "providers/connection.h"
#include "providers/improve.h"
#include "providers/requests.h"
#include "providers/stream_outcome.h"
#include "shell/args.h"

namespace vespra {

// One streamed request, read as a run reads a model's answer (first-answer and read limits of the
// connection, status check, stream parsing, closing checks) but with no events and no way to be
// cancelled. Every failure is the outcome's error.
asio::awaitable<providers::StreamOutcome> ask_model(const http::HttpClient& client,
                                                    const providers::ProviderConnection& connection,
                                                    const providers::ChatRequest& request);

// Asks the improve model with the instruction, at most twice: a provider error ends it at once, an
// answer without a usable object is asked once more. The result or the failure sentence.
asio::awaitable<std::expected<providers::ImproveResult, std::string>> improve_prompt(
    http::HttpClient client, providers::ProviderConnection connection, std::string instruction);

// Command body: {promptText, goal} → ImproveResult. Throws vespra::Failure.
asio::awaitable<OrderedJson> ai_improve_prompt(Keychain& keychain, const shell::ArgReader& args);

}  // namespace vespra
