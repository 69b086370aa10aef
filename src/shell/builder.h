#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/context.h"
#include "shell/framework.h"
#include "shell/module.h"
#include "shell/state_store.h"

namespace vespra::shell {

// What differs between the real window and the stdio test host.
class Backend {
 public:
  virtual ~Backend() = default;
  // Starts the toolkit; a failure is its error text.
  virtual std::expected<void, std::string> init(App& app) = 0;
  // Creates window "main" (registers it with app.set_main_window); a failure is its error text.
  virtual std::expected<void, std::string> create_main_window(App& app) = 0;
  // Runs the event loop until window "main" is gone.
  virtual void run_loop(App& app) = 0;
  // A request to end without asking the page (SIGTERM): destroy window "main".
  virtual void request_quit(App& app) = 0;
  // Delivers one event batch to the page (main thread).
  virtual void deliver_events(const std::string& batch_json) = 0;
};

class Application;

// Runs once window "main" exists; a failure's text ends the start.
using SetupHook = std::function<std::expected<void, std::string>(App&)>;

// Assembles the application: plugins in registration order, managed states, the setup hook and
// the invoke handler, then builds it from the compiled-in context.
class Builder {
 public:
  Builder() = default;
  explicit Builder(StateStore states) : states_(std::move(states)) {}
  Builder& plugin(std::shared_ptr<Module> m);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    states_.manage(std::move(value));
    return *this;
  }
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(InvokeHandler handler);

  // Builds on the main thread: makes the runtime, sets up the core modules and then the plugins
  // in order, and starts the toolkit. Throws std::runtime_error naming what failed.
  std::unique_ptr<Application> build(AppContext context, Backend& backend, std::vector<std::string> args);

 private:
  std::vector<std::shared_ptr<Module>> plugins_;
  StateStore states_;
  SetupHook setup_;
  InvokeHandler invoke_handler_;
};

class Application {
 public:
  Application(AppContext context, Backend& backend, StateStore states, SetupHook setup, InvokeHandler handler,
              std::vector<std::string> args);
  ~Application();

  App& app() { return *app_; }
  // Takes one command request of the page (main thread).
  void invoke(Invoke call);
  // Creates window "main", runs the setup hook once, runs the loop; then cancels running work,
  // joins the workers with a deadline, lets the plugins close and runs what was left for after
  // the shutdown (App::after_shutdown). Returns the exit code.
  int run();

 private:
  friend class Builder;
  AppContext context_;
  Backend& backend_;
  std::unique_ptr<Runtime> runtime_;
  EventBus events_;
  std::unique_ptr<App> app_;
  SetupHook setup_;
  InvokeHandler handler_;
};

}  // namespace vespra::shell
