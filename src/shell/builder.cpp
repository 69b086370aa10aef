/*
 * Assembles the application and carries it from start to exit. The builder's states and hooks move
 * into a new Application, whose modules are set up before the backend starts. Running it creates
 * the window, calls the setup hook, blocks in the event loop and then shuts down in a fixed order.
 * Page calls come in through invoke and event batches go out through the sink; both lambdas hold
 * this, so the Application must stay at one address.
 */
#include "shell/builder.h"

#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>

#include "shell/core_modules.h"

namespace vespra::shell {

namespace {
constexpr auto kShutdownDeadline = std::chrono::seconds(3);
}

Builder& Builder::plugin(std::shared_ptr<Module> m) {
  plugins_.push_back(std::move(m));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

// Moves the states, hook and handler out of the builder, so one builder serves one build.
std::unique_ptr<Application> Builder::build(AppContext context, Backend& backend, std::vector<std::string> args) {
  auto application = std::make_unique<Application>(std::move(context), backend, std::move(states_),
                                                   std::move(setup_), std::move(invoke_handler_), std::move(args));
  App& app = application->app();
  for (auto& m : core_modules()) app.add_module(std::move(m));
  for (auto& m : plugins_) app.add_module(m);
  // Plugins come before the toolkit: the single-instance guard must forward and end a second
  // process before anything else starts.
  for (auto& m : app.modules()) {
    auto set_up = m->setup(app);
    if (!set_up)
      throw std::runtime_error(fmt::format("plugin {} failed to set up: {}", m->name(), set_up.error()));
  }
  auto started = backend.init(app);
  if (!started) throw std::runtime_error(started.error());
  return application;
}

Application::Application(AppContext context, Backend& backend, StateStore states, SetupHook setup,
                         InvokeHandler handler, std::vector<std::string> args)
    : context_(std::move(context)),
      backend_(backend),
      runtime_(std::make_unique<Runtime>()),
      setup_(std::move(setup)),
      handler_(std::move(handler)) {
  // Takes context_, because the parameter has already been moved from. app_ is declared after
  // runtime_ and events_, so it is destroyed before them.
  app_ = std::make_unique<App>(context_, *runtime_, events_, std::move(states));
  app_->args = std::move(args);
  app_->set_invoker([this](Invoke call) { invoke(std::move(call)); });
  events_.set_sink([this](const std::string& batch) { backend_.deliver_events(batch); });
}

Application::~Application() = default;

void Application::invoke(Invoke call) { handle_invoke(*app_, std::move(call), handler_); }

int Application::run() {
  App& app = *app_;
  auto window = backend_.create_main_window(app);
  if (!window) throw std::runtime_error(fmt::format("failed to create window main: {}", window.error()));
  if (setup_) {
    auto set_up = setup_(app);
    if (!set_up) throw std::runtime_error(fmt::format("failed to run the setup hook: {}", set_up.error()));
  }
  // GLib runs this callback from the main loop, not inside the signal handler, so it may call the
  // backend. Staying installed keeps the source id valid for the g_source_remove after the loop.
  guint sigterm = g_unix_signal_add(
      SIGTERM,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Application*>(data);
        self->backend_.request_quit(self->app());
        return G_SOURCE_CONTINUE;
      },
      this);
  backend_.run_loop(app);
  g_source_remove(sigterm);

  // The workers are joined first, so that unless the deadline passes no task is running while
  // modules close. Modules close in reverse order, the last added first.
  const bool joined = runtime_->shutdown(kShutdownDeadline);
  for (auto it = app.modules().rbegin(); it != app.modules().rend(); ++it) (*it)->on_exit(app);
  if (auto after = app.take_after_shutdown()) after();
  if (!joined) {
    // A worker is stuck past the deadline: leave without running destructors under it.
    std::fflush(nullptr);
    // _exit flushes no stdio buffers, hence the fflush before it.
    _exit(0);
  }
  return 0;
}

}  // namespace vespra::shell
