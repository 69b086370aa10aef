#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/single_instance/single_instance.h"
#include "shell/module.h"

namespace vespra::plugins::single_instance {

// Called on the main thread with a later start's arguments (program path first), working
// directory and activation token.
using SecondInstanceCallback =
    std::function<void(shell::App&, std::vector<std::string> args, std::string cwd, std::string token)>;

// The single-instance plugin. Set up first of all plugins: a later start hands its command line
// over and ends here with exit code 0.
class SingleInstancePlugin final : public shell::Module {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  std::string_view name() const override { return "single-instance"; }
  std::expected<void, std::string> setup(shell::App& app) override;
  void on_exit(shell::App&) override;

 private:
  SecondInstanceCallback callback_;
  std::optional<SingleInstance> guard_;
};

}  // namespace vespra::plugins::single_instance
