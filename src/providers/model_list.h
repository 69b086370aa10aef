#pragma once
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/client.h"
#include "platform/json.h"
#include "providers/connection.h"

namespace vespra::providers {

// Each page request, body included, must finish within this time.
inline constexpr std::chrono::seconds kModelListPageLimit{30};
// A cursor after the last of these pages is not followed.
inline constexpr int kMaxModelListPages = 10;
// A page body may hold this many bytes; a bigger one is not a model list we read.
inline constexpr std::size_t kMaxModelListBytes = std::size_t{16} << 20;

// One model a provider offers; written as {id, name} in that order.
struct ModelListEntry {
  std::string id;
  std::string name;  // the id when the provider gives none
};

struct ModelListPage {
  std::vector<ModelListEntry> entries;
  std::optional<std::string> next_cursor;
};

OrderedJson to_json(const std::vector<ModelListEntry>& entries);

// Keeps, in order, only ASCII letters, ASCII digits and "-_.~", so a cursor cannot reshape the URL.
std::string sanitize_page_cursor(std::string_view cursor);

// The address of the first page (no cursor) or of the page the cursor names.
std::string model_list_url(const ProviderConnection& connection, const std::optional<std::string>& cursor);

// The entries of one parsed page, in the provider's order, and the next page's cursor. A member of
// the wrong type counts as missing; a page of the wrong shape has no entries.
ModelListPage read_model_list_page(ProviderKind kind, const Json& page);

// Whether a listed model can be used for chat: a custom endpoint's always, OpenAI's by its id.
bool is_chat_model(ProviderKind kind, std::string_view id);

// Reads the provider's model list page by page (at most 10 pages, each bounded by `page_limit`,
// body included), drops entries without an id, and answers the entries in page order, or the
// sentence of the first page that failed.
asio::awaitable<std::expected<std::vector<ModelListEntry>, std::string>> fetch_model_list(
    http::HttpClient client, ProviderConnection connection, std::chrono::milliseconds page_limit = kModelListPageLimit);

}  // namespace vespra::providers
