/*
 * Brings share links to the page, whether they come at startup, from the deep-link plugin or from
 * a second start of the program. All of these paths end in announce, which acts only when a
 * pending share was found.
 */
#include "lib/deep_links.h"

#include "plugins/deep_link/deep_link_plugin.h"
#include "plugins/deep_link/links_payload.h"
#include "share/share_links.h"

namespace vespra {

namespace {

plugins::deep_link::DeepLinkPlugin* deep_link_plugin(shell::App& app) {
  // Null when the module is missing and also when it is of another type. Setup fails on that; a
  // second start just skips the plugin.
  return dynamic_cast<plugins::deep_link::DeepLinkPlugin*>(app.module("deep-link"));
}

void announce(shell::App& app, const std::optional<PendingShare>& share) {
  if (!share) return;
  focus_main_window(app);
  app.emit(kOpenShareEvent, to_json(*share));
}

}  // namespace

void focus_main_window(shell::App& app) {
  shell::WindowHost* w = app.main_window();
  if (!w || !w->exists()) return;
  w->unminimize();
  w->show();
  w->set_focus();
}

void handle_share_links(shell::App& app, std::span<const std::string> links) {
  // The overload taking ShareState picks the share; this one adds the window and the event.
  announce(app, vespra::handle_share_links(app.state<ShareState>(), links));
}

void handle_share_args(shell::App& app, std::span<const std::string> args) {
  announce(app, vespra::handle_share_args(app.state<ShareState>(), args));
}

void on_deep_link_urls(shell::App& app, const Json& payload) {
  if (auto urls = plugins::deep_link::read_links_payload(payload)) handle_share_links(app, *urls);
}

void on_second_instance(shell::App& app, std::vector<std::string> args, std::string /*cwd*/, std::string token) {
  if (auto* deep = deep_link_plugin(app)) deep->handle_cli(app, args);
  // Set before focus_main_window, so the window has the token when set_focus runs.
  if (shell::WindowHost* w = app.main_window(); w && !token.empty()) w->set_activation_token(token);
  focus_main_window(app);
  handle_share_args(app, args);
}

std::expected<void, std::string> setup_deep_links(shell::App& app) {
  auto* deep = deep_link_plugin(app);
  if (!deep) return std::unexpected("the deep-link plugin is not registered");
  // Subscribes before reading the current links, so none slips in between. The handler keeps a
  // reference to `app`, which must outlive the subscription.
  deep->subscribe([&app](const Json& payload) { on_deep_link_urls(app, payload); });
  if (auto* state = deep->state())
    if (auto links = state->current()) handle_share_links(app, *links);
  return {};
}

}  // namespace vespra
