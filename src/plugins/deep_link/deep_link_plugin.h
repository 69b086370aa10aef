#pragma once
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/json.h"
#include "plugins/deep_link/deep_link_state.h"
#include "shell/module.h"

namespace vespra::plugins::deep_link {

// The "deep-link" plugin: the links the process was started with and links that later starts hand
// over. Subscribers of its new-URL event are called synchronously, on the emitting thread.
class DeepLinkPlugin final : public shell::Module {
 public:
  using Subscriber = std::function<void(const Json& payload)>;

  std::string_view name() const override { return "deep-link"; }
  std::expected<void, std::string> setup(shell::App& app) override;

  // Not set up yet: no state.
  DeepLinkState* state() { return state_.get(); }
  void subscribe(Subscriber s) { subscribers_.push_back(std::move(s)); }
  // A forwarded command line: when it is [program, one configured link], records the link and
  // emits the new-URL event to subscribers and page listeners.
  void handle_cli(shell::App& app, std::span<const std::string> args);

 private:
  std::unique_ptr<DeepLinkState> state_;
  std::vector<Subscriber> subscribers_;
};

}  // namespace vespra::plugins::deep_link
