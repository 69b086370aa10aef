#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "shell/command.h"
#include "shell/invoke.h"

namespace vespra::shell {

class App;

// A framework module or plugin, addressed by the page as "plugin:<name>|<command>". Set up in
// registration order on the main thread; receives calls that the permission check let through.
class Module {
 public:
  virtual ~Module() = default;
  virtual std::string_view name() const = 0;
  // Runs once while the application is built, on the main thread. A failure's text fails the build.
  virtual std::expected<void, std::string> setup(App&) { return {}; }
  // The module's commands, in the router's form; a body finds its module through App::plugin().
  virtual CommandTable commands() const { return {}; }
  // A script the web view adds to every page it loads (at document start), or empty.
  virtual std::string page_script() const { return {}; }
  // The application is exiting (main thread, after the window is gone).
  virtual void on_exit(App&) {}

  // Runs the command part of the name through commands(). False when there is no such command;
  // the call is then refused with "Command {} not found" and is left intact.
  bool handle(std::string_view command, Invoke& call) const { return dispatch(commands(), command, call); }
};

}  // namespace vespra::shell
