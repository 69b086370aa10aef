/*
 * Resolves a provider id into the connection a model call works from: display name, base address,
 * key and time limits. The three cloud providers share one path driven by a small table and take
 * their key from the keychain. Ollama needs only an address, and a custom endpoint is loaded whole
 * from its stored record. Whatever stops the resolution comes back as a finished sentence in the
 * error half of the result.
 */
#include "providers/catalogue.h"

#include <fmt/format.h>

#include "platform/loopback_override.h"
#include "platform/unicode.h"
#include "providers/custom_endpoints.h"
#include "providers/keys.h"
#include "providers/url.h"

namespace vespra::providers {

namespace {

using std::chrono::seconds;

// One row per cloud provider. The views point at string literals, so the rows can be constexpr and
// copied freely.
struct CloudProvider {
  std::string_view name;  // in messages
  std::string_view key_entry;
  std::string_view base_url;
  std::string_view test_override;  // environment variable read by test builds only
};

constexpr CloudProvider kAnthropic{"Anthropic", "claude_api_key", "https://api.anthropic.com",
                                   "VESPRA_TEST_ANTHROPIC_BASE"};
constexpr CloudProvider kOpenAi{"OpenAI", "openai_api_key", "https://api.openai.com",
                                "VESPRA_TEST_OPENAI_BASE"};
constexpr CloudProvider kGoogle{"Google", "gemini_api_key", "https://generativelanguage.googleapis.com",
                                "VESPRA_TEST_GEMINI_BASE"};

// Null for custom and ollama, whose addresses come from the user and not from the table.
const CloudProvider* cloud(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::claude:
      return &kAnthropic;
    case ProviderKind::openai:
      return &kOpenAi;
    case ProviderKind::gemini:
      return &kGoogle;
    default:
      return nullptr;
  }
}

}  // namespace

std::string cloud_base_url(ProviderKind kind) {
  const CloudProvider* p = cloud(kind);
  if (!p) return {};
  // The temporary string supplies the terminating null that a string_view does not promise.
  if (auto fake = loopback_override(std::string(p->test_override).c_str())) return *fake;
  return std::string(p->base_url);
}

asio::awaitable<std::expected<ProviderConnection, std::string>> resolve_provider(
    Keychain& keychain, std::string provider, std::optional<std::string> endpoint_id,
    std::optional<std::string> ollama_url) {
  auto kind = provider_kind_from_id(provider);
  if (!kind) co_return std::unexpected(fmt::format("Unknown provider \"{}\"", provider));

  switch (*kind) {
    case ProviderKind::claude:
    case ProviderKind::openai:
    case ProviderKind::gemini: {
      // cloud() has a row for exactly these three kinds, so the dereference holds; a kind added to
      // these labels needs a row there too.
      const CloudProvider& p = *cloud(*kind);
      auto key = co_await read_api_key(keychain, std::string(p.key_entry));
      if (!key) co_return std::unexpected(key.error());
      // The outer result carries a failed read, the inner optional an absent key, so the user
      // learns which of the two happened.
      if (!*key) co_return std::unexpected(fmt::format("No {} API key. Add one in Settings.", p.name));
      co_return ProviderConnection{std::string(p.name), cloud_base_url(*kind), std::move(*key),
                                   seconds(60),         seconds(120),          *kind};
    }

    case ProviderKind::ollama: {
      // A missing or blank address falls back to the default, and both pass through the same
      // validation.
      std::string typed =
          ollama_url && !unicode::is_blank(*ollama_url) ? *ollama_url : std::string(kDefaultOllamaUrl);
      auto base = validate_base_url(typed);
      if (!base) co_return std::unexpected(base.error());
      // No key, and 300 s for both waits, against 60 s and 120 s for the cloud providers.
      co_return ProviderConnection{"Ollama",     std::move(*base), std::nullopt,
                                   seconds(300), seconds(300),     *kind};
    }

    case ProviderKind::custom: {
      // An empty id is still an id: the read refuses it with its own sentence.
      if (!endpoint_id) co_return std::unexpected(std::string("This model has no endpoint"));
      auto record = co_await read_custom_endpoint(keychain, std::move(*endpoint_id));
      if (!record) co_return std::unexpected(record.error());
      if (!*record)
        co_return std::unexpected(std::string("This custom endpoint was removed. Pick another model."));
      CustomEndpoint& e = **record;
      std::optional<std::string> key;
      // An empty stored key becomes nullopt, because a connection's api_key is never the empty
      // text.
      if (!e.api_key.empty()) key = std::move(e.api_key);
      co_return ProviderConnection{e.name.empty() ? std::string("Custom endpoint") : std::move(e.name),
                                   std::move(e.base_url),
                                   std::move(key),
                                   seconds(300),
                                   seconds(300),
                                   *kind};
    }
  }
  // Each of the five kinds returns inside the switch; this covers a value outside the enumerators.
  co_return std::unexpected(fmt::format("Unknown provider \"{}\"", provider));
}

}  // namespace vespra::providers
