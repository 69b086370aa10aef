/*
 * Fetches a provider's list of models and reduces the differing response shapes to id and name
 * pairs. For each page, fetch_model_list() builds the URL, downloads and parses the body, and lets
 * the reader for that provider kind pick out the entries and the next cursor, which feeds the next
 * URL. Parsing drops members that are not on a fixed list, so a member newly used by a reader must
 * also be added to the filter in read_page_json().
 */
#include "providers/model_list.h"

#include <array>
#include <initializer_list>
#include <utility>

#include <fmt/format.h>

#include "platform/utf8.h"
#include "providers/errors.h"
#include "providers/provider_client.h"
#include "providers/requests.h"

namespace vespra::providers {
namespace {

// Checks the type first so that callers can pass whatever the provider sent, such as a number
// where an item should be. The pointer refers into the object and is valid only as long as it is.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// A missing id becomes an empty string here rather than an error; fetch_model_list() removes such
// entries at the end.
std::string string_or_empty(const Json& object, const char* key) {
  const auto* s = string_member(object, key);
  return s == nullptr ? std::string() : *s;
}

// The entries of the page's array `key`; a missing array or one of another type gives none.
const Json* entry_array(const Json& page, const char* key) {
  const Json* v = member(page, key);
  return v != nullptr && v->is_array() ? v : nullptr;
}

// An empty cursor counts as none, which ends the paging instead of asking for a page with a blank
// cursor.
std::optional<std::string> non_empty(const std::string* s) {
  if (s == nullptr || s->empty()) return std::nullopt;
  return *s;
}

ModelListPage read_claude(const Json& page) {
  ModelListPage out;
  if (const Json* data = entry_array(page, "data")) {
    for (const Json& item : *data) {
      std::string id = string_or_empty(item, "id");
      const auto* display = string_member(item, "display_name");
      // The fallback copies the id, so it has to come before the id is moved into the entry. A
      // display name that is present but empty is kept.
      std::string name = display != nullptr ? *display : id;
      out.entries.push_back({std::move(id), std::move(name)});
    }
  }
  // The cursor is taken only when has_more is true. A last_id on the final page would otherwise
  // cost another request.
  const Json* has_more = member(page, "has_more");
  if (has_more != nullptr && has_more->is_boolean() && has_more->get<bool>()) {
    out.next_cursor = non_empty(string_member(page, "last_id"));
  }
  return out;
}

// A model without a list of methods counts as unable to generate content and is left out.
bool generates_content(const Json& item) {
  const Json* methods = member(item, "supportedGenerationMethods");
  if (methods == nullptr || !methods->is_array()) return false;
  for (const Json& m : *methods) {
    if (m.is_string() && m.get_ref<const std::string&>() == "generateContent") return true;
  }
  return false;
}

ModelListPage read_gemini(const Json& page) {
  ModelListPage out;
  if (const Json* models = entry_array(page, "models")) {
    for (const Json& item : *models) {
      if (!generates_content(item)) continue;
      const std::string full = string_or_empty(item, "name");
      // The view points into full, which must stay alive until the id is copied out. With the
      // prefix removed, "models/abc" becomes "abc"; a repeated prefix is removed as well.
      std::string_view rest = full;
      while (rest.starts_with("models/")) rest.remove_prefix(std::string_view("models/").size());
      std::string model_id(rest);
      const auto* display = string_member(item, "displayName");
      std::string name = display != nullptr ? *display : model_id;
      out.entries.push_back({std::move(model_id), std::move(name)});
    }
  }
  // There is no separate flag for more pages here: the token's presence alone says that another
  // page follows.
  out.next_cursor = non_empty(string_member(page, "nextPageToken"));
  return out;
}

// Ollama, OpenAI and custom endpoints: the id is the name too.
ModelListPage read_ids(ProviderKind kind, const Json& page, const char* array, const char* id_key) {
  ModelListPage out;
  if (const Json* items = entry_array(page, array)) {
    for (const Json& item : *items) {
      std::string id = string_or_empty(item, id_key);
      // For OpenAI this also drops an item without an id, since an empty string has no chat
      // prefix. For the other kinds such an item passes and is removed after the last page.
      if (!is_chat_model(kind, id)) continue;
      std::string name = id;
      out.entries.push_back({std::move(id), std::move(name)});
    }
  }
  return out;
}

// These are the characters a URL query can carry without percent-encoding.
bool is_cursor_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// An OpenAI id must start with one of these and contain none of the words in kNotChat, wherever
// they stand.
constexpr std::array<std::string_view, 6> kChatPrefixes = {"gpt-", "chatgpt-", "o1", "o3", "o4", "o5"};
constexpr std::array<std::string_view, 12> kNotChat = {"embedding",  "tts",      "whisper", "transcribe",
                                                       "audio",      "realtime", "image",   "dall-e",
                                                       "moderation", "search",   "sora",    "instruct"};

}  // namespace

OrderedJson to_json(const std::vector<ModelListEntry>& entries) {
  // Starting from an explicit array makes an empty list come out as [] and not null.
  OrderedJson out = OrderedJson::array();
  for (const auto& e : entries) {
    OrderedJson item = OrderedJson::object();
    item["id"] = e.id;
    item["name"] = e.name;
    out.push_back(std::move(item));
  }
  return out;
}

// Other characters are dropped, not encoded: "ab&c=1" becomes "abc1".
std::string sanitize_page_cursor(std::string_view cursor) {
  std::string out;
  for (char c : cursor) {
    if (is_cursor_char(c)) out.push_back(c);
  }
  return out;
}

// The base is joined as it stands. A custom endpoint gets only "/models", so any version segment
// must already be part of its base. Kinds other than Claude and Gemini ignore the cursor, and
// their reader never produces one, so they take a single request.
std::string model_list_url(const ProviderConnection& connection, const std::optional<std::string>& cursor) {
  const std::string& base = connection.base_url;
  switch (connection.kind) {
    case ProviderKind::claude:
      if (cursor)
        return fmt::format("{}/v1/models?limit=1000&after_id={}", base, sanitize_page_cursor(*cursor));
      return fmt::format("{}/v1/models?limit=1000", base);
    case ProviderKind::gemini:
      if (cursor) {
        return fmt::format("{}/v1beta/models?pageSize=1000&pageToken={}", base,
                           sanitize_page_cursor(*cursor));
      }
      return fmt::format("{}/v1beta/models?pageSize=1000", base);
    case ProviderKind::openai:
      return fmt::format("{}/v1/models", base);
    case ProviderKind::custom:
      return fmt::format("{}/models", base);
    case ProviderKind::ollama:
      return fmt::format("{}/api/tags", base);
  }
  // Reached only if kind holds a value outside the enumerators above.
  return base;
}

ModelListPage read_model_list_page(ProviderKind kind, const Json& page) {
  switch (kind) {
    case ProviderKind::claude:
      return read_claude(page);
    case ProviderKind::gemini:
      return read_gemini(page);
    case ProviderKind::ollama:
      return read_ids(kind, page, "models", "name");
    case ProviderKind::openai:
    case ProviderKind::custom:
      return read_ids(kind, page, "data", "id");
  }
  return {};
}

// For OpenAI, "gpt-4o" passes, "gpt-4o-audio-preview" has the prefix but is refused for "audio",
// and "text-embedding-3-small" already fails on the prefix. Every other kind accepts any id, even
// an empty one.
bool is_chat_model(ProviderKind kind, std::string_view id) {
  if (kind != ProviderKind::openai) return true;
  bool prefixed = false;
  for (auto p : kChatPrefixes) prefixed = prefixed || id.starts_with(p);
  if (!prefixed) return false;
  for (auto word : kNotChat) {
    if (id.find(word) != std::string_view::npos) return false;
  }
  return true;
}

namespace {

std::string unreadable(const ProviderConnection& connection) {
  return fmt::format("{} sent a model list Vespra can't read", connection.provider_name);
}

bool one_of(const std::string& key, std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    if (key == n) return true;
  }
  return false;
}

// Parses a page keeping only what read_model_list_page() looks at: the page's list and paging
// members and, in each listed item, its id and name members. Everything else is dropped while
// it is read, so a page of many megabytes never becomes a document many times its size.
std::optional<Json> read_page_json(std::string_view bytes) {
  // Depth counts the containers already open. The page starts at 0 and its keys come at 1; a list
  // starts at 1, its items at 2, and their keys at 3; the methods array starts at 3 and its
  // strings come at 4. Refusing a key drops its whole value, so a nested object's own "id" cannot
  // be mistaken for the item's.
  auto keep = [](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::key:
        if (depth == 1) {
          return one_of(parsed.get_ref<const std::string&>(),
                        {"data", "models", "has_more", "last_id", "nextPageToken"});
        }
        if (depth == 3) {
          return one_of(parsed.get_ref<const std::string&>(),
                        {"id", "name", "display_name", "displayName", "supportedGenerationMethods"});
        }
        // Keys at other depths belong to shapes the readers do not use, such as a "data" member
        // that is an object instead of an array.
        return false;
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        return depth <= 3;  // the page, its list, an item and an item's list of methods
      default:
        return true;
    }
  };
  Json page;
  // Valid text is parsed in place; only a body with invalid UTF-8 pays for a repaired copy. The
  // final false turns off exceptions, so a syntax error shows up as a discarded value, checked
  // below.
  if (utf8::is_valid(bytes)) {
    page = Json::parse(bytes.begin(), bytes.end(), keep, false);
  } else {
    const std::string text = utf8::decode_lossy(bytes);
    page = Json::parse(text.begin(), text.end(), keep, false);
  }
  if (page.is_discarded()) return std::nullopt;
  return page;
}

// One page: the whole body is read under the page's limit before its status is looked at.
asio::awaitable<std::expected<Json, std::string>> fetch_page(const http::HttpClient& client,
                                                             const ProviderConnection& connection,
                                                             std::string url,
                                                             std::chrono::milliseconds limit) {
  http::HttpRequest request = http::get_request(std::move(url));
  request.headers = provider_headers(connection);
  request.total_limit = limit;
  auto calling = call_provider(client, connection, std::move(request), WholeBody{kMaxModelListBytes});
  CallEnd end = co_await std::move(calling);
  if (end.kind != CallEnd::Kind::ended) co_return std::unexpected(std::move(end.sentence));
  // A body cut at the size limit is refused outright, with the same sentence as one that does not
  // parse.
  if (end.body.cut) co_return std::unexpected(unreadable(connection));
  auto page = read_page_json(end.body.bytes);
  if (!page) co_return std::unexpected(unreadable(connection));
  co_return std::move(*page);
}

}  // namespace

// The client and connection are taken by value so that they live in the coroutine's frame across
// all pages.
asio::awaitable<std::expected<std::vector<ModelListEntry>, std::string>> fetch_model_list(
    http::HttpClient client, ProviderConnection connection, std::chrono::milliseconds page_limit) {
  std::vector<ModelListEntry> entries;
  std::optional<std::string> cursor;
  for (int page = 1;; ++page) {
    std::string url = model_list_url(connection, cursor);
    auto json = co_await fetch_page(client, connection, std::move(url), page_limit);
    // One failed page fails the whole list; entries from earlier pages are not returned.
    if (!json) co_return std::unexpected(std::move(json.error()));
    auto read = read_model_list_page(connection.kind, *json);
    for (auto& e : read.entries) entries.push_back(std::move(e));
    // Reaching the page limit is not an error. After page 10 a further cursor is ignored and the
    // entries gathered so far are the answer.
    if (!read.next_cursor || page >= kMaxModelListPages) break;
    cursor = std::move(read.next_cursor);
  }
  std::erase_if(entries, [](const ModelListEntry& e) { return e.id.empty(); });
  co_return entries;
}

}  // namespace vespra::providers
