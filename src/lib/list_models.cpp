/*
 * Asks a provider which models it offers and gathers the answer over several pages. list_models
 * reads the arguments, resolves them to a connection and passes that to fetch_model_list, which
 * calls fetch_page once per page and follows the cursor each page returns. Below list_models,
 * failures travel as ready-made sentences in std::expected; list_models turns them into a thrown
 * Failure. One failed page discards the pages already read.
 */
#include "lib/list_models.h"

#include <utility>

#include <fmt/format.h>

#include "platform/errors.h"
#include "platform/utf8.h"
#include "providers/catalogue.h"
#include "providers/errors.h"
#include "providers/improve.h"
#include "providers/provider_client.h"
#include "providers/requests.h"

namespace vespra {
namespace {

using providers::ProviderConnection;

std::string unreadable(const ProviderConnection& connection) {
  return fmt::format("{} sent a model list Vespra can't read", connection.provider_name);
}

std::string transport_failure(const ProviderConnection& connection, const http::TransferError& error) {
  return providers::transport_error_message(connection, providers::transport_error(error));
}

// One page: the whole body is read under the page's limit before its status is looked at.
asio::awaitable<std::expected<Json, std::string>> fetch_page(const http::HttpClient& client,
                                                             const ProviderConnection& connection,
                                                             std::string url,
                                                             std::chrono::milliseconds limit) {
  http::HttpRequest request = http::get_request(std::move(url));
  request.headers = providers::provider_headers(connection);
  request.total_limit = limit;
  auto response = co_await client.send(std::move(request));
  if (!response) co_return std::unexpected(transport_failure(connection, response.error()));
  auto body = co_await response->read_body(providers::kMaxModelListBytes);
  if (!body) co_return std::unexpected(transport_failure(connection, body.error()));

  // The status is judged before the cut flag, so an error answer with an oversized body is still
  // reported by its status rather than as an unreadable list.
  const int status = response->status();
  if (status < 200 || status > 299) {
    co_return std::unexpected(providers::http_status_message(connection.provider_name, status, body->bytes));
  }
  // A body cut at the size limit is refused outright, since a partial list can't be told from a
  // full one by the user.
  if (body->cut) co_return std::unexpected(unreadable(connection));
  auto page = providers::read_json_value(utf8::decode_lossy(body->bytes), true);
  if (!page) co_return std::unexpected(unreadable(connection));
  co_return std::move(*page);
}

}  // namespace

asio::awaitable<std::expected<std::vector<providers::ModelListEntry>, std::string>> fetch_model_list(
    http::HttpClient client, ProviderConnection connection, std::chrono::milliseconds page_limit) {
  std::vector<providers::ModelListEntry> entries;
  std::optional<std::string> cursor;
  for (int page = 1;; ++page) {
    std::string url = providers::model_list_url(connection, cursor);
    // fetch_page borrows the client and connection by reference; both are by-value parameters held
    // in this coroutine's frame, so they outlive the await.
    auto json = co_await fetch_page(client, connection, std::move(url), page_limit);
    if (!json) co_return std::unexpected(std::move(json.error()));
    auto read = providers::read_model_list_page(connection.kind, *json);
    for (auto& e : read.entries) entries.push_back(std::move(e));
    // Pages count from 1, so with a limit of 10 the tenth page is still kept; a further cursor is
    // then ignored and the shorter list counts as success.
    if (!read.next_cursor || page >= providers::kMaxModelListPages) break;
    cursor = std::move(read.next_cursor);
  }
  std::erase_if(entries, [](const providers::ModelListEntry& e) { return e.id.empty(); });
  co_return entries;
}

asio::awaitable<OrderedJson> list_models(Keychain& keychain, const shell::ArgReader& args) {
  std::string provider = args.text("provider");
  std::optional<std::string> endpoint_id = args.opt_text("endpointId");
  std::optional<std::string> ollama_url = args.opt_text("ollamaUrl");

  auto connection = co_await providers::resolve_provider(keychain, std::move(provider),
                                                         std::move(endpoint_id), std::move(ollama_url));
  // Must come before the dereference below: an unresolved provider ends the command here, before a
  // client is built.
  if (!connection) throw Failure(std::move(connection.error()));
  http::HttpClient client = providers::build_provider_client();
  auto entries = co_await fetch_model_list(std::move(client), std::move(*connection));
  if (!entries) throw Failure(std::move(entries.error()));
  co_return providers::to_json(*entries);
}

}  // namespace vespra
