#pragma once
// A whole application without a window, for tests: the real framework dispatch, router, managed
// states and modules, with the GLib main context pumped by the test thread as the main thread.
#include <glib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The managed states' types, for tests that read them through app().state<T>().
#include "auth/auth_state.h"
#include "files/file_dialog.h"
#include "platform/keychain.h"
#include "providers/run_registry.h"
#include "share/share_links.h"
#include "sync/sync_state.h"

#include "lib/config.h"
#include "lib/router.h"
#include "lib/startup.h"
#include "platform/runtime.h"
#include "shell/app.h"
#include "shell/core_modules.h"
#include "shell/framework.h"
#include "shell/module.h"

namespace vespra::testing {

struct Answer {
  bool ok = false;
  Json value;  // the value, or the rejection (a sentence string)
};

class TestApp {
 public:
  explicit TestApp(std::vector<std::shared_ptr<shell::Module>> plugins = {}, unsigned workers = 2,
                   std::vector<std::string> args = {"vespra"})
      : context_(app_context(nullptr)), runtime_(workers) {
    shell::App::mark_main_thread();
    Parts parts = assemble(nullptr, WithPlugins::no);
    app_ = std::make_unique<shell::App>(context_, runtime_, events_, std::move(parts.states));
    app_->args = std::move(args);
    for (auto& m : shell::core_modules()) app_->add_module(std::move(m));
    for (auto& m : plugins) app_->add_module(std::move(m));
    for (auto& m : app_->modules()) m->setup(*app_);
    app_->set_invoker([this](shell::Invoke c) { shell::handle_invoke(*app_, std::move(c), dispatch_command); });
    events_.set_sink([this](const std::string& batch) {
      for (auto& e : Json::parse(batch)) delivered.push_back(e);
    });
  }
  ~TestApp() {
    runtime_.shutdown(std::chrono::seconds(3));
    for (auto& m : app_->modules()) m->on_exit(*app_);
    pump();
  }

  shell::App& app() { return *app_; }
  shell::EventBus& events() { return events_; }

  // Sends one call as the page would and waits (pumping the main context) for its answer.
  Answer call(const std::string& name, shell::Payload args = Json::object(), shell::Origin origin = {},
              const std::string& window = "main", std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto result = std::make_shared<std::optional<Answer>>();
    shell::Invoke c;
    c.name = name;
    c.args = std::move(args);
    c.origin = std::move(origin);
    c.window = window;
    c.webview = window;
    c.responder = shell::Responder(
        [result](bool ok, std::string json) {
          // Answers may come from a worker; hand them to the main thread like the real channel.
          shell::App::post_main([result, ok, json] { *result = Answer{ok, Json::parse(json)}; });
        },
        name);
    app_->invoke(std::move(c));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!*result && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    if (!*result) return Answer{false, Json("test: no answer in time")};
    return **result;
  }

  // Runs whatever the main context has queued (event flushes, posted work).
  void pump(std::chrono::milliseconds for_at_least = std::chrono::milliseconds(0)) {
    const auto until = std::chrono::steady_clock::now() + for_at_least;
    do {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    } while (std::chrono::steady_clock::now() < until);
  }

  std::vector<Json> delivered;  // events that reached the page, in order

 private:
  shell::AppContext context_;
  Runtime runtime_;
  shell::EventBus events_;
  std::unique_ptr<shell::App> app_;
};

}  // namespace vespra::testing
