#pragma once
// Commands of the API keys and custom endpoints the user keeps in Settings.
#include <asio/awaitable.hpp>

#include "shell/command.h"

namespace vespra::keys {

// secret_set {name, value} → null. An empty or all-blank value deletes the key.
asio::awaitable<shell::Reply> secret_set(shell::App& app, const shell::ArgReader& args);
// secret_status → {claude_api_key, openai_api_key, gemini_api_key}: whether each is stored.
asio::awaitable<shell::Reply> secret_status(shell::App& app, const shell::ArgReader& args);
// custom_endpoint_set {id, name, baseUrl, apiKey?} → null
asio::awaitable<shell::Reply> custom_endpoint_set(shell::App& app, const shell::ArgReader& args);
// custom_endpoint_remove {id} → null
asio::awaitable<shell::Reply> custom_endpoint_remove(shell::App& app, const shell::ArgReader& args);
// custom_endpoint_status {ids} → {id: whether it has a key}
asio::awaitable<shell::Reply> custom_endpoint_status(shell::App& app, const shell::ArgReader& args);

}  // namespace vespra::keys
