#pragma once
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "platform/json.h"
#include "shell/app.h"

namespace vespra {

// Brings window "main" forward: unminimize, show, focus. Nothing when there is no window.
void focus_main_window(shell::App& app);

// Takes the first share link among `links` as the pending share, then brings the window forward
// and tells the page ("open-share"). Nothing at all when none is a share link.
void handle_share_links(shell::App& app, std::span<const std::string> links);
void handle_share_args(shell::App& app, std::span<const std::string> args);
// The deep-link plugin's new-URL handler: a payload that is not a list of URLs is ignored.
void on_deep_link_urls(shell::App& app, const Json& payload);

// The single-instance callback (main thread).
void on_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd, std::string token);
// The setup hook: subscribes to later links and hands over the links the process started with.
std::expected<void, std::string> setup_deep_links(shell::App& app);

}  // namespace vespra
