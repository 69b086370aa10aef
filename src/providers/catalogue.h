#pragma once
#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keychain.h"
#include "providers/connection.h"

namespace vespra::providers {

inline constexpr std::string_view kDefaultOllamaUrl = "http://localhost:11434";

// The compiled-in https base address of a cloud provider (claude, openai, gemini), without a
// trailing "/". Test builds (VESPRA_TEST_HOOKS) take VESPRA_TEST_ANTHROPIC_BASE,
// VESPRA_TEST_OPENAI_BASE or VESPRA_TEST_GEMINI_BASE instead when it is exactly
// "http://127.0.0.1:<port>"; any other value is ignored.
std::string cloud_base_url(ProviderKind kind);

// Turns a provider id (plus the endpoint id for `custom` and the Ollama address for `ollama`)
// into a connection, reading the credential store afresh; or the sentence that stops the call.
asio::awaitable<std::expected<ProviderConnection, std::string>> resolve_provider(
    Keychain& keychain, std::string provider, std::optional<std::string> endpoint_id,
    std::optional<std::string> ollama_url);

}  // namespace vespra::providers
