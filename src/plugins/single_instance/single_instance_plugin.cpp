#include "plugins/single_instance/single_instance_plugin.h"

#include <unistd.h>

#include <cstdio>

#include "shell/app.h"

namespace vespra::plugins::single_instance {

std::expected<void, std::string> SingleInstancePlugin::setup(shell::App& app) {
  guard_ = SingleInstance::acquire(app.args, [this, &app](Forwarded f) {
    callback_(app, std::move(f.args), std::move(f.cwd), std::move(f.activation_token));
  });
  if (guard_->role() == Role::ForwardedAndMustExit) {
    // Nothing else of this process has started: no database, no window.
    std::fflush(nullptr);
    _exit(0);
  }
  return {};
}

void SingleInstancePlugin::on_exit(shell::App&) {
  if (guard_) guard_->release();
}

}  // namespace vespra::plugins::single_instance
