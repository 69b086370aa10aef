#include "providers/keys.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/errors.h"
#include "platform/unicode.h"

namespace vespra::providers {

namespace {

bool is_secret_name(std::string_view name) {
  return std::find(kSecretNames.begin(), kSecretNames.end(), name) != kSecretNames.end();
}

std::string unknown_secret(std::string_view name) {
  return fmt::format("Unknown secret \"{}\"", name);
}

}  // namespace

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

asio::awaitable<Json> secret_set(Keychain& keychain, const shell::ArgReader& args) {
  std::string name = args.text("name");
  std::string value = args.text("value");
  auto saved = co_await save_api_key(keychain, std::move(name), std::move(value));
  if (!saved) throw Failure(saved.error());
  co_return Json(nullptr);
}

asio::awaitable<Json> secret_status(Keychain& keychain) {
  Json status = Json::object();
  for (std::string_view name : kSecretNames) {
    auto key = co_await read_api_key(keychain, std::string(name));
    if (!key) throw Failure(key.error());
    status[std::string(name)] = key->has_value();
  }
  co_return status;
}

}  // namespace vespra::providers
