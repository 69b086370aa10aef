/*
 * The backend starts GTK, creates the window, runs the main loop and passes event batches on to
 * the window.
 */
#include "shell/gtk/gtk_backend.h"

#include <gtk/gtk.h>

namespace vespra::shell {

std::expected<void, std::string> GtkBackend::init(App&) {
  // Unlike gtk_init, this returns false without a display, so the caller gets an error and the
  // process goes on.
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
  return {};
}

std::expected<void, std::string> GtkBackend::create_main_window(App& app) {
  window_ = std::make_unique<GtkMainWindow>(app, options_);
  // App only borrows the window; window_ owns it.
  app.set_main_window(window_.get());
  return {};
}

void GtkBackend::run_loop(App&) {
  gtk_main();
  // The window's destructor still uses App, so it goes here while App is at hand.
  window_.reset();
}

void GtkBackend::request_quit(App& app) {
  // The window's destroy handler ends gtk_main, which lets run_loop return.
  if (WindowHost* w = app.main_window()) w->destroy();
}

void GtkBackend::deliver_events(const std::string& batch_json) {
  if (window_) window_->deliver_events(batch_json);
}

}  // namespace vespra::shell
