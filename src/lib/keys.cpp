/*
 * Saves, removes and reports on API keys and custom endpoints for the page. The commands check the
 * size of each argument while reading it, then await the providers code with the app's shared
 * Keychain. Secrets travel one way: the status commands answer with booleans and not with the
 * stored values.
 */
#include "lib/keys.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keychain.h"
#include "providers/custom_endpoints.h"
#include "providers/keys.h"
#include "shell/app.h"

namespace vespra::keys {

using shell::ArgReader;
using shell::Reply;
namespace arg = shell::arg;

asio::awaitable<Reply> secret_set(shell::App& app, const ArgReader& args) {
  // The name and the value have separate limits, and a breach of either ends the command before
  // the keychain is reached.
  auto read = args.read(arg::text("name", arg::kMaxIdentifier), arg::text("value", arg::kMaxSecretText));
  if (!read) co_return std::unexpected(read.error());
  auto& [name, value] = *read;
  auto saved = co_await providers::save_api_key(app.state<Keychain>(), std::move(name), std::move(value));
  if (!saved) co_return std::unexpected(saved.error());
  co_return Json(nullptr);
}

asio::awaitable<Reply> secret_status(shell::App& app, const ArgReader&) {
  Json status = Json::object();
  for (std::string_view name : providers::kSecretNames) {
    auto key = co_await providers::read_api_key(app.state<Keychain>(), std::string(name));
    // One unreadable key fails the whole command, so the page never mistakes a read error for a
    // missing key.
    if (!key) co_return std::unexpected(key.error());
    // Present or not is all that is told: a stored key gives true, an absent one false.
    status[std::string(name)] = key->has_value();
  }
  co_return status;
}

asio::awaitable<Reply> custom_endpoint_set(shell::App& app, const ArgReader& args) {
  // Only apiKey may be left out; it then goes on as an empty optional, and save_custom_endpoint
  // decides what that means.
  auto read =
      args.read(arg::text("id", arg::kMaxIdentifier), arg::text("name", arg::kMaxSecretText),
                arg::text("baseUrl", arg::kMaxSecretText), arg::opt_text("apiKey", arg::kMaxSecretText));
  if (!read) co_return std::unexpected(read.error());
  auto& [id, name, base_url, api_key] = *read;
  auto saved = co_await providers::save_custom_endpoint(app.state<Keychain>(), std::move(id), std::move(name),
                                                        std::move(base_url), std::move(api_key));
  if (!saved) co_return std::unexpected(saved.error());
  co_return Json(nullptr);
}

asio::awaitable<Reply> custom_endpoint_remove(shell::App& app, const ArgReader& args) {
  auto read = args.read(arg::text("id", arg::kMaxIdentifier));
  if (!read) co_return std::unexpected(read.error());
  auto removed = co_await providers::remove_custom_endpoint(app.state<Keychain>(), std::get<0>(std::move(*read)));
  if (!removed) co_return std::unexpected(removed.error());
  co_return Json(nullptr);
}

asio::awaitable<Reply> custom_endpoint_status(shell::App& app, const ArgReader& args) {
  auto read = args.read(arg::text_list("ids", arg::kMaxIdentifier));
  if (!read) co_return std::unexpected(read.error());
  Json status = Json::object();
  for (std::string& id : std::get<0>(*read)) {
    // A repeated id is read once: ["a", "b", "a"] makes two reads and an object with two members.
    if (status.contains(id)) continue;
    // `id` is passed without a move because it is needed again as the key of the answer.
    auto record = co_await providers::read_custom_endpoint(app.state<Keychain>(), id);
    if (!record) co_return std::unexpected(record.error());
    // True only for a stored record with a key in it. An unknown id and an endpoint saved without
    // a key both give false.
    status[id] = *record && !(*record)->api_key.empty();
  }
  co_return status;
}

}  // namespace vespra::keys
