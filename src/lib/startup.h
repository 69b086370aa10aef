#pragma once
#include <memory>
#include <string>
#include <vector>

#include "shell/builder.h"

namespace vespra {

namespace files {
class FileDialog;
}

// What the application is made of besides the framework's own modules: the managed states and
// the plugins in registration order.
struct Parts {
  shell::StateStore states;
  std::vector<std::shared_ptr<shell::Module>> plugins;
};
enum class WithPlugins { no, yes };
// Makes them, in one place for start-up and the tests' application. `file_dialog` is the system's
// file dialog, where there is one; without plugins (for tests that bring their own) only the
// states are made.
Parts assemble(std::shared_ptr<files::FileDialog> file_dialog, WithPlugins with_plugins);

// Assembles and runs the application on `backend`; returns the exit code. Start-up failures throw
// (the process entry writes them and exits 101). `file_dialog` is the system's file dialog, where
// there is one.
int run(shell::Backend& backend, std::vector<std::string> args, const shell::PageTable* pages,
        std::shared_ptr<files::FileDialog> file_dialog = nullptr);

// The application context, made on a thread of its own with an 8 MiB stack and joined at once.
shell::AppContext make_context_on_big_stack(const shell::PageTable* pages);

}  // namespace vespra
