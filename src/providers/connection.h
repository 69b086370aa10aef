#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vespra::providers {

// The five providers, in their declared order. The kind picks the request, stream and model-list
// formats; the enumerator names are the provider ids the page sends.
enum class ProviderKind { claude, openai, custom, gemini, ollama };

constexpr std::string_view provider_id(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::claude:
      return "claude";
    case ProviderKind::openai:
      return "openai";
    case ProviderKind::custom:
      return "custom";
    case ProviderKind::gemini:
      return "gemini";
    case ProviderKind::ollama:
      return "ollama";
  }
  return {};
}

// Exact, case-sensitive match of a provider id; anything else is an unknown provider.
constexpr std::optional<ProviderKind> provider_kind_from_id(std::string_view id) {
  for (auto kind : {ProviderKind::claude, ProviderKind::openai, ProviderKind::custom, ProviderKind::gemini,
                    ProviderKind::ollama}) {
    if (provider_id(kind) == id) return kind;
  }
  return std::nullopt;
}

// One resolved provider, built per call and owned by it.
struct ProviderConnection {
  std::string provider_name;                             // the name used in messages
  std::string base_url;                                  // no trailing "/"
  std::optional<std::string> api_key;                    // never the empty text
  std::chrono::milliseconds first_answer_limit{60'000};  // until the response headers arrive
  std::chrono::milliseconds read_limit{120'000};         // each wait for the next body piece
  ProviderKind kind = ProviderKind::claude;
};

}  // namespace vespra::providers
