#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "files/gtk/gtk_file_dialog.h"
#include "lib/startup.h"
#include "shell/app.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/own_env.h"
#include "shell/page_assets.h"

namespace {

// An uncaught failure ends the process with 101 after its message; a GUI start shows nothing else.
[[noreturn]] void on_terminate() {
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "%s\n", ex.what());
    } catch (...) {
      std::fprintf(stderr, "unknown failure\n");
    }
  }
  std::fflush(stderr);
  _exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(on_terminate);
  g_set_prgname("com.holvik.vespra");
  vespra::shell::App::mark_main_thread();
  // The page is drawn without GPU compositing, so WebKit's DMA-BUF renderer is never used; probing
  // for it costs about 100 ms of every start. Set before any thread exists.
  vespra::shell::set_own_env("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  std::vector<std::string> args(argv, argv + argc);
  vespra::shell::WindowOptions options;
#ifdef VESPRA_TEST_HOOKS
  // The driver's switch is not part of the command line the application handles: a share link
  // given beside it must still be the program's only argument.
  options.automation = std::erase(args, std::string("--automation")) > 0;
  options.exit_after_paint = g_getenv("VESPRA_EXIT_AFTER_PAINT") != nullptr;
#endif
  try {
    vespra::shell::GtkBackend backend(options);
    return vespra::run(backend, std::move(args), &vespra::shell::embedded_page_table(),
                       vespra::files::make_gtk_file_dialog());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 101;
  }
}
