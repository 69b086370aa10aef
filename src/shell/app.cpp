#include "shell/app.h"

#include <glib.h>

#include <memory>
#include <thread>

#include "shell/module.h"

namespace vespra::shell {

namespace {
std::thread::id g_main_thread;  // set once at start, read-only afterwards

// Bulk work waits while normal work is ready, but no longer than this: a steady stream of small
// work (a run's events) must not hold a large answer back for good.
constexpr guint kBulkWaitLimitMs = 100;

// Below WebKit's own dispatch of what the page sends (G_PRIORITY_HIGH_IDLE): a large answer
// takes the main thread for milliseconds, and the page's next calls must not queue behind all of
// them. Above redrawing (G_PRIORITY_HIGH_IDLE + 20), as before.
constexpr gint kBulkPriority = G_PRIORITY_HIGH_IDLE + 10;

// Reached from two sources, whichever comes first; main thread only.
struct BulkWork {
  std::function<void()> fn;
};

gboolean run_bulk(gpointer data) {
  auto& work = **static_cast<std::shared_ptr<BulkWork>*>(data);
  if (work.fn) {
    auto fn = std::move(work.fn);
    work.fn = nullptr;  // what it holds goes with this call, not with the later source
    fn();
  }
  return G_SOURCE_REMOVE;
}

void drop_bulk(gpointer data) { delete static_cast<std::shared_ptr<BulkWork>*>(data); }
}  // namespace

App::App(const AppContext& context, Runtime& runtime, EventBus& events, StateStore states)
    : context_(context), runtime_(runtime), events_(events), states_(std::move(states)) {}

void App::post_main(std::function<void()> fn, Lane lane) {
  if (lane == Lane::bulk) {
    auto work = std::make_shared<BulkWork>(BulkWork{std::move(fn)});
    g_idle_add_full(kBulkPriority, run_bulk, new std::shared_ptr<BulkWork>(work), drop_bulk);
    g_timeout_add_full(G_PRIORITY_DEFAULT, kBulkWaitLimitMs, run_bulk, new std::shared_ptr<BulkWork>(work), drop_bulk);
    return;
  }
  auto boxed = std::make_unique<std::function<void()>>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed.release(), [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
}

void App::mark_main_thread() { g_main_thread = std::this_thread::get_id(); }
bool App::on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

void App::add_module(std::shared_ptr<Module> m) { modules_.push_back(std::move(m)); }

Module* App::module(std::string_view name) const {
  for (const auto& m : modules_)
    if (m->name() == name) return m.get();
  return nullptr;
}

}  // namespace vespra::shell
