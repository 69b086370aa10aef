#pragma once
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vespra::plugins::deep_link {

// The deep-link plugin's state: the configured schemes and the current links, which hold the link
// the process was started with until a later start hands over another.
class DeepLinkState {
 public:
  // `args` is the process's own command line, program path first.
  DeepLinkState(std::vector<std::string> schemes, std::span<const std::string> args);

  // The current links, or nothing when none was recorded.
  std::optional<std::vector<std::string>> current() const;

  // A forwarded command line. Exactly [program, one URL of a configured scheme] replaces the
  // current links and returns them (the list to emit as the new-URL event); anything else
  // changes nothing and returns nothing.
  std::optional<std::vector<std::string>> handle_cli(std::span<const std::string> args);

  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  std::optional<std::vector<std::string>> links_of(std::span<const std::string> args) const;

  const std::vector<std::string> schemes_;
  mutable std::mutex mu_;
  std::optional<std::vector<std::string>> current_;
};

}  // namespace vespra::plugins::deep_link
