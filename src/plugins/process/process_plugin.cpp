#include "plugins/process/process_plugin.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shell/app.h"
#include "shell/own_env.h"

namespace vespra::plugins::process {

namespace {

// restart → no answer: the process is replaced. Only a failed replacement answers, with its sentence.
shell::Reply restart(shell::App& app, const shell::ArgReader&) {
  const auto& modules = app.modules();
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) (*it)->on_exit(app);
  std::vector<char*> argv;
  for (auto& a : app.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage;
  std::vector<char*> envp = shell::user_environment(env_storage);
  std::fflush(nullptr);
  execve("/proc/self/exe", argv.data(), envp.data());
  return std::unexpected(fmt::format("Could not restart Vespra: {}", std::strerror(errno)));
}

constexpr shell::CommandRow kCommands[] = {
    {"restart", shell::inline_(&restart)},
};

class ProcessPlugin final : public shell::Module {
 public:
  std::string_view name() const override { return "process"; }
  shell::CommandTable commands() const override { return kCommands; }
};

}  // namespace

std::shared_ptr<shell::Module> make_process_plugin() { return std::make_shared<ProcessPlugin>(); }

}  // namespace vespra::plugins::process
