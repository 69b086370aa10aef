/*
 * Connects the deep-link state to the running application. setup() builds the state from the
 * configured schemes and the process's own arguments; until then handle_cli() ignores what it is
 * given. An accepted link becomes one JSON payload, handed to the subscribers first and then
 * emitted as an event.
 */
#include "plugins/deep_link/deep_link_plugin.h"

#include "plugins/deep_link/links_payload.h"
#include "shell/app.h"
#include "shell/context.h"

namespace vespra::plugins::deep_link {

std::expected<void, std::string> DeepLinkPlugin::setup(shell::App& app) {
  std::vector<std::string> schemes;
  const Json& settings = app.context().plugin_settings;
  if (auto it = settings.find("deep-link"); it != settings.end()) {
    const Json& list = (*it)["desktop"]["schemes"];
    for (const Json& s : list)
      if (s.is_string()) schemes.push_back(s.get<std::string>());
  }
  state_ = std::make_unique<DeepLinkState>(std::move(schemes), app.args);
  return {};
}

void DeepLinkPlugin::handle_cli(shell::App& app, std::span<const std::string> args) {
  if (!state_) return;
  auto links = state_->handle_cli(args);
  if (!links) return;
  Json payload = links_payload(*links);
  for (auto& s : subscribers_) s(payload);
  app.emit(kNewUrlEvent, payload);
}

}  // namespace vespra::plugins::deep_link
