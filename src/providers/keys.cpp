/*
 * Guards the keychain with a fixed list of entry names. Both operations check the name first and
 * return an error without touching the keychain when it is not listed; otherwise they pass on the
 * keychain's own result.
 */
#include "providers/keys.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/unicode.h"

namespace vespra::providers {

namespace {

// The match is exact and case-sensitive.
bool is_secret_name(std::string_view name) {
  return std::find(kSecretNames.begin(), kSecretNames.end(), name) != kSecretNames.end();
}

std::string unknown_secret(std::string_view name) {
  return fmt::format("Unknown secret \"{}\"", name);
}

}  // namespace

// The strings are taken by value so the coroutine owns them while suspended, but the keychain is a
// reference and must outlive the call. A blank value is trimmed to empty and still passed on,
// since that is how a key is deleted.
asio::awaitable<std::expected<void, std::string>> save_api_key(Keychain& keychain, std::string name,
                                                               std::string value) {
  if (!is_secret_name(name)) co_return std::unexpected(unknown_secret(name));
  std::string trimmed(unicode::trim(value));
  co_return co_await keychain_write(keychain, std::move(name), std::move(trimmed));
}

asio::awaitable<std::expected<std::optional<std::string>, std::string>> read_api_key(Keychain& keychain,
                                                                                     std::string name) {
  if (!is_secret_name(name)) co_return std::unexpected(unknown_secret(name));
  co_return co_await keychain_read(keychain, std::move(name));
}

}  // namespace vespra::providers
