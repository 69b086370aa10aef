#pragma once
#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>

#include "platform/keychain.h"
#include "providers/custom_endpoint_record.h"

namespace vespra::providers {

// The endpoint's record, nullopt when it has no entry, or an error sentence (invalid id, store
// failure, unreadable record).
asio::awaitable<std::expected<std::optional<CustomEndpoint>, std::string>> read_custom_endpoint(
    Keychain& keychain, std::string id);

// Checks the address, decides the key (a given key trimmed; none given keeps the stored key only
// when the stored address equals the new one), trims the name, checks the id, then writes.
asio::awaitable<std::expected<void, std::string>> save_custom_endpoint(Keychain& keychain, std::string id,
                                                                       std::string name, std::string base_url,
                                                                       std::optional<std::string> api_key);

// Deletes the endpoint's entry without reading it; an absent entry is fine.
asio::awaitable<std::expected<void, std::string>> remove_custom_endpoint(Keychain& keychain, std::string id);

}  // namespace vespra::providers
