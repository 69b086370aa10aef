/*
 * Declares the backend that owns the main window and holds its options until create_main_window
 * builds it.
 */
#pragma once
#include <memory>

#include "shell/builder.h"
#include "shell/gtk/main_window.h"

namespace vespra::shell {

// The real window: GTK and WebKitGTK on the main thread.
class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(WindowOptions options) : options_(options) {}
  std::expected<void, std::string> init(App& app) override;
  std::expected<void, std::string> create_main_window(App& app) override;
  void run_loop(App& app) override;
  void request_quit(App& app) override;
  void deliver_events(const std::string& batch_json) override;

 private:
  WindowOptions options_;
  // Null before create_main_window and again once run_loop has returned, so deliver_events has to
  // check it.
  std::unique_ptr<GtkMainWindow> window_;
};

}  // namespace vespra::shell
