#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/runtime.h"
#include "shell/event_bus.h"
#include "shell/invoke.h"
#include "shell/state_store.h"

// The toolkit's window type, named without the toolkit's headers (the stdio host has none).
typedef struct _GtkWindow GtkWindow;

namespace vespra::shell {

class Module;
struct AppContext;

// What the application's window does for the rest of the program. The GTK window implements it;
// the stdio test host has its own.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool exists() const = 0;
  virtual void unminimize() = 0;
  virtual void show() = 0;
  virtual void set_focus() = 0;
  virtual void destroy() = 0;
  // The desktop's activation token of a later start, so focus-stealing prevention lets the window
  // come forward on the next set_focus.
  virtual void set_activation_token(const std::string&) {}
  // The toolkit's window, which owns the file dialogs; nullptr where there is none.
  virtual GtkWindow* gtk_window() const { return nullptr; }
};

// The application handle that commands, plugins and hooks receive.
class App {
 public:
  App(const AppContext& context, Runtime& runtime, EventBus& events, StateStore states);

  const AppContext& context() const { return context_; }
  Runtime& runtime() { return runtime_; }
  EventBus& events() { return events_; }
  StateStore& states() { return states_; }
  template <class T>
  T& state() const { return states_.get<T>(); }

  // Sends an event to every page listener; any thread; never waits for the page.
  void emit(std::string_view event, const Json& payload) { events_.emit(event, payload); }
  void emit(std::string_view event, const OrderedJson& payload) { events_.emit(event, payload); }

  // Work posted to the main thread: `bulk` waits while `normal` work is ready (at most 100 ms), so
  // a large answer being handed to the page doesn't hold up the small ones queued behind it.
  enum class Lane { normal, bulk };
  // Runs `fn` on the main thread, later (never inline).
  static void post_main(std::function<void()> fn, Lane lane = Lane::normal);
  static bool on_main_thread();
  static void mark_main_thread();

  // Window "main", or nullptr while there is none. Main thread only.
  WindowHost* main_window() const { return window_; }
  void set_main_window(WindowHost* w) { window_ = w; }

  // Registered modules and plugins, in registration order.
  void add_module(std::shared_ptr<Module> m);
  Module* module(std::string_view name) const;
  // The registered plugin of type M (found by M::kName), or nullptr.
  template <class M>
  M* plugin() const {
    return dynamic_cast<M*>(module(M::kName));
  }
  const std::vector<std::shared_ptr<Module>>& modules() const { return modules_; }

  // Takes one command request of a page (main thread): permission check, module or router.
  void invoke(Invoke call) { invoker_(std::move(call)); }
  void set_invoker(std::function<void(Invoke)> f) { invoker_ = std::move(f); }

  // Process arguments as the process received them (program path first).
  std::vector<std::string> args;

  // Work for the end of an orderly shutdown, after the plugins closed (a restart into the program
  // file). Main thread.
  void after_shutdown(std::function<void()> f) { after_shutdown_ = std::move(f); }
  std::function<void()> take_after_shutdown() { return std::exchange(after_shutdown_, {}); }

 private:
  const AppContext& context_;
  Runtime& runtime_;
  EventBus& events_;
  StateStore states_;
  WindowHost* window_ = nullptr;
  std::vector<std::shared_ptr<Module>> modules_;
  std::function<void(Invoke)> invoker_;
  std::function<void()> after_shutdown_;
};

}  // namespace vespra::shell
