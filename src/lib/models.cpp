/*
 * Answers the model pickers' command by checking the arguments, resolving the provider with the
 * stored credentials and fetching its list; the first stage to fail ends the command, and its
 * error becomes the reply.
 */
#include "lib/models.h"

#include <utility>

#include "platform/keychain.h"
#include "providers/catalogue.h"
#include "providers/model_list.h"
#include "providers/provider_client.h"
#include "shell/app.h"

namespace vespra::models {

using shell::ArgReader;
using shell::Reply;
namespace arg = shell::arg;

asio::awaitable<Reply> list_models(shell::App& app, const ArgReader& args) {
  auto read =
      args.read(arg::text("provider", arg::kMaxIdentifier), arg::opt_text("endpointId", arg::kMaxIdentifier),
                arg::opt_text("ollamaUrl", arg::kMaxSecretText));
  if (!read) co_return std::unexpected(read.error());
  // These names refer into `read` itself, so the moves below empty its fields; don't use them
  // after the provider is resolved.
  auto& [provider, endpoint_id, ollama_url] = *read;
  auto connection = co_await providers::resolve_provider(app.state<Keychain>(), std::move(provider),
                                                         std::move(endpoint_id), std::move(ollama_url));
  if (!connection) co_return std::unexpected(std::move(connection.error()));
  http::HttpClient client = providers::build_provider_client();
  auto entries = co_await providers::fetch_model_list(std::move(client), std::move(*connection));
  if (!entries) co_return std::unexpected(std::move(entries.error()));
  co_return providers::to_json(*entries);
}

}  // namespace vespra::models
