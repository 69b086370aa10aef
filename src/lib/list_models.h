#pragma once
#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "platform/http/client.h"
#include "platform/json.h"
#include "platform/keychain.h"
#include "providers/connection.h"
#include "providers/model_list.h"
#include "shell/args.h"

namespace vespra {

// Reads the provider's model list page by page (at most 10 pages, each bounded by `page_limit`,
// body included), drops entries without an id, and answers the entries in page order, or the
// sentence of the first page that failed.
asio::awaitable<std::expected<std::vector<providers::ModelListEntry>, std::string>> fetch_model_list(
    http::HttpClient client, providers::ProviderConnection connection,
    std::chrono::milliseconds page_limit = providers::kModelListPageLimit);

// Command body: {provider, endpointId?, ollamaUrl?} → [{id, name}, ...]. Throws vespra::Failure.
asio::awaitable<OrderedJson> list_models(Keychain& keychain, const shell::ArgReader& args);

}  // namespace vespra
