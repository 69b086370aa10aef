/*
 * Puts the application together and runs it to its exit code. run raises the open-file limit, has
 * assemble create the shared states and plugins, registers them with the builder along with the
 * deep-link setup and the command router, and then builds and starts the application. The
 * application context is made on a separate thread with a larger stack. The trailing numbers mark
 * the start-up order, which runs across assemble and run.
 */
#include "lib/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "auth/auth_state.h"
#include "files/file_dialog.h"
#include "lib/config.h"
#include "lib/deep_links.h"
#include "lib/library_migrations.h"
#include "plugins/deep_link/deep_link_plugin.h"
#include "plugins/dialog/dialog_plugin.h"
#include "plugins/opener/opener_plugin.h"
#include "plugins/process/process_plugin.h"
#include "plugins/single_instance/single_instance_plugin.h"
#include "plugins/sql/connection_string.h"
#include "plugins/sql/plugin.h"
#include "plugins/updater/updater_plugin.h"
#include "lib/router.h"
#include "providers/run_registry.h"
#include "platform/keychain.h"
#include "platform/open_files.h"
#include "share/share_links.h"
#include "sync/sync_state.h"

namespace vespra {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Lives on the creating thread's stack and carries the page table in and the context out; the join
// keeps it valid while the thread uses it.
struct ContextJob {
  const shell::PageTable* pages;
  std::optional<shell::AppContext> result;
};

void* context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // An exception must not leave a thread's start function, as that would terminate the process
  // without this message.
  try {
    job->result = app_context(job->pages);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\nthe generated application context panicked during creation\n", e.what());
    std::fflush(stderr);
    // _exit skips destructors and exit handlers, which is why stderr is flushed by hand first.
    _exit(101);
  }
  return nullptr;
}

}  // namespace

shell::AppContext make_context_on_big_stack(const shell::PageTable* pages) {
  ContextJob job{pages, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error code instead of setting errno, so the text comes from rc.
  if (rc != 0) throw std::runtime_error(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(rc)));
  pthread_join(thread, nullptr);
  // After the join the result is filled, because a failed creation has already ended the process.
  return std::move(*job.result);
}

// Without plugins the caller still gets all the states, so commands can find them, but no SQL,
// dialog or other plugin.
Parts assemble(std::shared_ptr<files::FileDialog> file_dialog, WithPlugins with_plugins) {
  Parts parts;
  const bool all = with_plugins == WithPlugins::yes;
  if (all) {
    parts.plugins.push_back(std::make_shared<plugins::single_instance::SingleInstancePlugin>(on_second_instance));  // 2
    parts.plugins.push_back(std::make_shared<plugins::deep_link::DeepLinkPlugin>());  // 3
  }
  // One Keychain is shared: the auth state receives the same instance that the commands look up.
  auto keychain = std::make_shared<Keychain>();  // the credential store's own thread
  parts.states.manage(std::make_shared<providers::Runs>());  // 4
  parts.states.manage(auth::new_auth_state(keychain));       // 5
  parts.states.manage(std::make_shared<SyncState>());        // 6
  parts.states.manage(std::make_shared<ShareState>());       // 7
  parts.states.manage(keychain);
  parts.states.manage(std::make_shared<files::FileDialogs>(std::move(file_dialog)));
  if (all) {
    auto sql = std::make_shared<sql::SqlPlugin>();  // 9
    // Migrations are added before the plugin joins the list, so they are in place when the builder
    // receives it.
    sql->add_migrations(std::string(sql::kLibraryDb), library_migrations());
    parts.plugins.push_back(sql);
    parts.plugins.push_back(plugins::opener::make_opener_plugin());    // 10
    parts.plugins.push_back(plugins::dialog::make_dialog_plugin());    // 11
    parts.plugins.push_back(plugins::updater::make_updater_plugin());  // 12
    parts.plugins.push_back(plugins::process::make_process_plugin());  // 13
  }
  return parts;
}

int run(shell::Backend& backend, std::vector<std::string> args, const shell::PageTable* pages,
        std::shared_ptr<files::FileDialog> file_dialog) {
  raise_open_file_limit();
  Parts parts = assemble(std::move(file_dialog), WithPlugins::yes);
  shell::Builder builder(std::move(parts.states));  // 1
  // Plugins are registered in list order, which puts the single-instance plugin first.
  for (auto& plugin : parts.plugins) builder.plugin(std::move(plugin));
  builder.setup(setup_deep_links);  // 8
  builder.invoke_handler([](shell::Invoke& call) { return dispatch_command(call); });  // 14
  shell::AppContext context = make_context_on_big_stack(pages);                      // 15
  std::unique_ptr<shell::Application> application;
  try {
    application = builder.build(std::move(context), backend, std::move(args));  // 16
  } catch (const std::exception& e) {
    // Only build failures get this prefix; an exception from run() below passes through unchanged.
    throw std::runtime_error(fmt::format("error while running Vespra: {}", e.what()));
  }
  return application->run();  // 17
}

}  // namespace vespra
