#include "plugins/process/process_plugin.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/paths.h"
#include "shell/app.h"
#include "shell/own_env.h"

namespace vespra::plugins::process {

namespace {

// Nothing the old program opened may reach the new one: sockets, the database, the web view's
// pipes. Standard input, output and error stay.
void close_on_exec_from(int first) {
  if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11: mark each open descriptor.
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
      const int fd = std::atoi(entry->d_name);
      if (fd >= first && fd != own) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    ::closedir(dir);
  }
}

[[noreturn]] void exec_program(const std::filesystem::path& program, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_storage;
  std::vector<char*> envp = shell::user_environment(env_storage);
  close_on_exec_from(3);
  std::fflush(nullptr);
  ::execve(program.c_str(), argv.data(), envp.data());
  std::fprintf(stderr, "Could not restart Vespra: %s\n", std::strerror(errno));
  std::fflush(stderr);
  ::_exit(101);
}

class ProcessPlugin final : public shell::Module {
 public:
  static constexpr std::string_view kName = "process";
  std::string_view name() const override { return kName; }
  shell::CommandTable commands() const override;

  std::expected<void, std::string> setup(shell::App&) override {
    // Recorded now: once an update has replaced the file, /proc/self/exe names the old one.
    program_ = running_executable();
    return {};
  }

  const std::expected<std::filesystem::path, std::string>& program() const { return program_; }

 private:
  std::expected<std::filesystem::path, std::string> program_ = std::unexpected(std::string("not set up"));
};

// restart → null; then the application shuts down as a closed window does (the loop ends, running
// work stops, the plugins close, the instance guard among them) and this process runs the program
// file recorded at start. Refused with its sentence when that file can't run.
shell::Reply restart(shell::App& app, const shell::ArgReader&) {
  const auto& program = app.plugin<ProcessPlugin>()->program();
  if (!program) return std::unexpected(fmt::format("Could not restart Vespra: {}", program.error()));
  if (::access(program->c_str(), X_OK) != 0)
    return std::unexpected(fmt::format("Could not restart Vespra: {}", std::strerror(errno)));
  app.after_shutdown([program = *program, args = app.args] { exec_program(program, args); });
  // After the answer has gone out, as "plugin:window|destroy" does.
  shell::App::post_main([&app] {
    if (shell::WindowHost* w = app.main_window()) w->destroy();
  });
  return Json(nullptr);
}

constexpr shell::CommandRow kCommands[] = {
    {"restart", shell::inline_(&restart)},
};

shell::CommandTable ProcessPlugin::commands() const {
  return kCommands;
}

}  // namespace

std::shared_ptr<shell::Module> make_process_plugin() {
  return std::make_shared<ProcessPlugin>();
}

}  // namespace vespra::plugins::process
