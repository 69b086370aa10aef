#include "plugins/process/process_plugin.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  std::string_view name() const override { return "process"; }

  std::string setup(shell::App&) override {
    // Recorded now: once an update has replaced the file, /proc/self/exe names the old one.
    program_ = running_executable();
    return {};
  }

  bool handle(std::string_view command, shell::Invoke& call) override {
    if (command != "restart") return false;
    if (!program_) {
      call.responder.reject(fmt::format("Could not restart Vespra: {}", program_.error()));
      return true;
    }
    if (::access(program_->c_str(), X_OK) != 0) {
      call.responder.reject(fmt::format("Could not restart Vespra: {}", std::strerror(errno)));
      return true;
    }
    shell::App& app = *call.app;
    app.after_shutdown([program = *program_, args = app.args] { exec_program(program, args); });
    call.responder.resolve(Json(nullptr));
    // The same way out as a closed window: the loop ends, running work stops, the plugins close
    // (the instance guard among them), and then the new program starts in this process.
    shell::App::post_main([&app] {
      if (shell::WindowHost* w = app.main_window()) w->destroy();
    });
    return true;
  }

 private:
  std::expected<std::filesystem::path, std::string> program_ = std::unexpected(std::string("not set up"));
};

}  // namespace

std::shared_ptr<shell::Module> make_process_plugin() {
  return std::make_shared<ProcessPlugin>();
}

}  // namespace vespra::plugins::process
