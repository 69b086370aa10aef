#pragma once
#include <asio/awaitable.hpp>
#include <expected>
#include <string>

#include "platform/http/client.h"
#include "providers/connection.h"
#include "providers/improve.h"
#include "providers/requests.h"
#include "providers/stream_outcome.h"

namespace vespra::providers {

// One streamed request, read as a run reads a model's answer (first-answer and read limits of the
// connection, status check, stream parsing, closing checks) but with no events and no way to be
// cancelled. Every failure is the outcome's error.
asio::awaitable<StreamOutcome> ask_model(const http::HttpClient& client, const ProviderConnection& connection,
                                         const ChatRequest& request);

// Asks the improve model with the instruction, at most twice: a provider error ends it at once, an
// answer without a usable object is asked once more. The result or the failure sentence.
asio::awaitable<std::expected<ImproveResult, std::string>> improve_prompt(http::HttpClient client,
                                                                          ProviderConnection connection,
                                                                          std::string instruction);

}  // namespace vespra::providers
