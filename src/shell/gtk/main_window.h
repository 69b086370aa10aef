#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "shell/app.h"

namespace vespra::shell {

class IpcChannel;

struct WindowOptions {
  bool automation = false;        // driven by WebDriver (test builds only)
  bool exit_after_paint = false;  // print the time to first paint and close (test builds only)
};

// Window "main": the GTK window with the web view that shows the embedded page. Every signal it
// connects with itself as data is disconnected, and every script call in flight cancelled, before
// it goes; destroying it destroys the window without calling anything back on it.
class GtkMainWindow final : public WindowHost {
 public:
  GtkMainWindow(App& app, WindowOptions options);
  ~GtkMainWindow() override;

  bool exists() const override { return window_ != nullptr; }
  void unminimize() override;
  void show() override;
  void set_focus() override;
  void destroy() override;
  void set_activation_token(const std::string& token) override;
  GtkWindow* gtk_window() const override { return window_ ? GTK_WINDOW(window_) : nullptr; }

  // Runs the page's event dispatcher with one batch (main thread).
  void deliver_events(const std::string& batch_json);

 private:
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_reload_clicked(GtkButton*, gpointer self);
  void build_crash_message();
  void reload_page();
  bool ask_page_to_close();
  void close_dispatched(bool delivered);

  App& app_;
  WindowOptions options_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<IpcChannel> channel_;
  bool web_process_gone_ = false;
  gint64 crash_reload_at_ = 0;    // monotonic time of the last reload after the web process died
  GtkWidget* stack_ = nullptr;    // the view, or the message shown when the page keeps dying
  GtkWidget* reload_button_ = nullptr;
  guint close_watchdog_ = 0;
  GObjectPtr<GCancellable> script_calls_{g_cancellable_new()};  // cancelled when this goes
  std::vector<SignalConnection> signals_;
};

}  // namespace vespra::shell
