/*
 * Keeps the current links under a mutex, while the scheme list is fixed at construction. Startup
 * and forwarded arguments pass through the same links_of() check, and a rejected command line
 * leaves the earlier links in place.
 */
#include "plugins/deep_link/deep_link_state.h"

#include <algorithm>

#include "plugins/deep_link/url_text.h"

namespace vespra::plugins::deep_link {

// links_of() reads schemes_ here, so that member must stay declared before current_.
DeepLinkState::DeepLinkState(std::vector<std::string> schemes, std::span<const std::string> args)
    : schemes_(std::move(schemes)), current_(links_of(args)) {}

std::optional<std::vector<std::string>> DeepLinkState::current() const {
  std::lock_guard lock(mu_);
  return current_;
}

std::optional<std::vector<std::string>> DeepLinkState::handle_cli(std::span<const std::string> args) {
  auto links = links_of(args);
  if (!links) return std::nullopt;
  // Parsing reads only the constant schemes, so it runs before the lock is taken.
  std::lock_guard lock(mu_);
  current_ = links;
  return links;
}

std::optional<std::vector<std::string>> DeepLinkState::links_of(std::span<const std::string> args) const {
  if (args.size() != 2) return std::nullopt;
  auto url = parse_url(args[1]);
  if (!url || std::ranges::find(schemes_, url->scheme) == schemes_.end()) return std::nullopt;
  return std::vector<std::string>{std::move(url->text)};
}

}  // namespace vespra::plugins::deep_link
