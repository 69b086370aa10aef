#pragma once
#include <array>
#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keychain.h"

namespace vespra::providers {

// The only entries the page may set or query, in the order secret_status reads them.
inline constexpr std::array<std::string_view, 3> kSecretNames = {"claude_api_key", "openai_api_key",
                                                                 "gemini_api_key"};

// Stores the value trimmed of Unicode white space under one of the secret names; an empty or
// all-blank value deletes the key. Other names: "Unknown secret \"{}\"".
asio::awaitable<std::expected<void, std::string>> save_api_key(Keychain& keychain, std::string name,
                                                               std::string value);

// The stored key exactly as stored, or nullopt; same name check as save_api_key.
asio::awaitable<std::expected<std::optional<std::string>, std::string>> read_api_key(Keychain& keychain,
                                                                                     std::string name);

}  // namespace vespra::providers
