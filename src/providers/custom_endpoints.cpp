/*
 * Loads, saves and removes custom endpoints, each held as one JSON record in its own keychain
 * entry. Every path to the store first turns the id into an entry name through
 * validate_endpoint_id, so an invalid id never reaches the keychain. Saving may read the old
 * record first to carry its key over, then replaces the record as a whole.
 */
#include "providers/custom_endpoints.h"

#include "platform/unicode.h"
#include "providers/url.h"

namespace vespra::providers {

namespace {

constexpr const char* kUnreadable =
    "A custom endpoint in the keychain is unreadable; save it again in Settings";

}  // namespace

asio::awaitable<std::expected<std::optional<CustomEndpoint>, std::string>> read_custom_endpoint(
    Keychain& keychain, std::string id) {
  auto entry = validate_endpoint_id(id);
  if (!entry) co_return std::unexpected(entry.error());
  auto stored = co_await keychain_read(keychain, std::move(*entry));
  if (!stored) co_return std::unexpected(stored.error());
  // An absent entry is a successful read of nothing, which callers must tell apart from an error.
  if (!*stored) co_return std::optional<CustomEndpoint>();
  auto record = parse_custom_endpoint_record(**stored);
  if (!record) co_return std::unexpected(std::string(kUnreadable));
  co_return std::optional<CustomEndpoint>(std::move(*record));
}

asio::awaitable<std::expected<void, std::string>> save_custom_endpoint(Keychain& keychain, std::string id,
                                                                       std::string name, std::string base_url,
                                                                       std::optional<std::string> api_key) {
  auto address = validate_base_url(base_url);
  if (!address) co_return std::unexpected(address.error());

  std::string key;
  if (api_key) {
    // A given key decides without reading the store. One that is blank trims to empty, so the
    // stored key is replaced by no key.
    key = std::string(unicode::trim(*api_key));
  } else {
    // No key given: keep the stored one, but only for the very same address, so a key is never
    // sent to a host it was not entered for.
    auto stored = co_await read_custom_endpoint(keychain, id);
    // A failed read stops the save; going on would overwrite the record and lose a key that may be
    // in it.
    if (!stored) co_return std::unexpected(stored.error());
    // Both sides are in validate_base_url's form, so differences it normalises away don't drop the
    // key. With another address the key stays empty.
    if (*stored && (*stored)->base_url == *address) key = std::move((*stored)->api_key);
  }

  CustomEndpoint record{std::string(unicode::trim(name)), std::move(*address), std::move(key)};
  auto entry = validate_endpoint_id(id);
  if (!entry) co_return std::unexpected(entry.error());
  co_return co_await keychain_write(keychain, std::move(*entry), write_custom_endpoint_record(record));
}

asio::awaitable<std::expected<void, std::string>> remove_custom_endpoint(Keychain& keychain, std::string id) {
  // Only the id is checked, not the record, so an entry whose text no longer parses can be removed
  // as well.
  auto entry = validate_endpoint_id(id);
  if (!entry) co_return std::unexpected(entry.error());
  co_return co_await keychain_write(keychain, std::move(*entry), std::string());
}

}  // namespace vespra::providers
