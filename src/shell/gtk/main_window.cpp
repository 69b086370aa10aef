#include "shell/gtk/main_window.h"

#include <cstdio>
#include <string>

#include "build_config.h"
#include "shell/context.h"
#include "shell/core_modules.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/ipc_channel.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/web_handles.h"
#include "shell/module.h"
#include "shell/page_assets.h"
#include "shell/page_origin.h"

namespace vespra::shell {

extern const unsigned char kWindowIcon[];
extern const std::size_t kWindowIconSize;

namespace {

// The application icon as the window's own; without it the window simply has none.
void set_window_icon(GtkWindow* window) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return;
  const bool written = gdk_pixbuf_loader_write(loader.get(), kWindowIcon, kWindowIconSize, nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (!written || !closed) return;
  if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(window, icon);
}

// A web process that dies again this soon after the reload that followed its last death would
// only die again: the window shows its message instead of reloading in a loop.
constexpr gint64 kCrashAgainUs = 10 * G_USEC_PER_SEC;
constexpr const char* kCrashText =
    "The page stopped unexpectedly. Saved prompts and run history are safe.";

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    default:
      return "was ended";
  }
}

// How long a page may take to take up a close request before the window closes anyway (a page
// that hangs must not keep the application open).
constexpr guint kCloseWatchdogMs = 4000;

bool is_page_blob(std::string_view uri) {
  return uri.starts_with("blob:") && is_embedded_page_uri(uri.substr(5));
}

#ifdef VESPRA_TEST_HOOKS
GtkWidget* on_automation_create_web_view(WebKitAutomationSession*, gpointer view) { return GTK_WIDGET(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  ApplicationInfoPtr info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "Vespra");
  webkit_application_info_set_version(info.get(), 0, 7, 0);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), view);
}
#endif

// A script call that was cancelled because the window object went: nothing may touch it.
bool cancelled(const GErrorPtr& error) {
  return g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

GtkMainWindow::GtkMainWindow(App& app, WindowOptions options) : app_(app), options_(options) {
  const AppContext& ctx = app.context();
  WebKitWebContext* web_context = webkit_web_context_get_default();
  register_page_scheme(web_context, ctx);
  signals_.push_back(handle_downloads(web_context, app));

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  for (const auto& m : app.modules()) {
    std::string script = m->page_script();
    if (script.empty()) continue;
    UserScriptPtr us(webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), us.get());
  }

#ifdef VESPRA_TEST_HOOKS
  if (options_.automation) webkit_web_context_set_automation_allowed(web_context, TRUE);
#endif
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content.get(), "is-controlled-by-automation", options_.automation, nullptr));
#ifdef VESPRA_TEST_HOOKS
  if (options_.automation)
    signals_.push_back(connect_signal(web_context, "automation-started", G_CALLBACK(on_automation_started), view_));
#endif
  channel_ = std::make_shared<IpcChannel>(app, view_);
  channel_->attach(content.get());

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Forms, lists and streamed text need no GPU compositing; without it the window paints about
  // 200 ms sooner and never comes up blank on a machine whose GL driver is broken.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Until the page's first frame the view shows this instead of a white flash: the page's own
  // background (--bg in ui/src/styles/base.css, taken from there when the build is configured).
  GdkRGBA page_background{};
  gdk_rgba_parse(&page_background, VESPRA_PAGE_BACKGROUND);
  webkit_web_view_set_background_color(view_, &page_background);
#ifdef VESPRA_TEST_HOOKS
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif

  signals_.push_back(connect_signal(view_, "decide-policy", G_CALLBACK(on_decide_policy), this));
  signals_.push_back(connect_signal(view_, "load-changed", G_CALLBACK(on_load_changed), this));
  signals_.push_back(connect_signal(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this));
  // window.close() from the page or a WebDriver "close window": the window goes.
  signals_.push_back(connect_signal(
      view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) { static_cast<GtkMainWindow*>(self)->destroy(); }),
      this));
  // The web process takes longer to start than everything below; it starts now, while the window
  // is built around the view.
  const WindowConfig& wc = ctx.main_window;
  std::string start = std::string(kPageOrigin) + "/" + wc.url;
  webkit_web_view_load_uri(view_, start.c_str());

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), wc.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), wc.width, wc.height);
  GdkGeometry geometry{};
  geometry.min_width = wc.min_width;
  geometry.min_height = wc.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (wc.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  set_window_icon(GTK_WINDOW(window_));
  // The same for the window itself, which shows before the view has drawn anything.
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  const std::string window_css = std::string("window { background-color: ") + VESPRA_PAGE_BACKGROUND + "; }";
  gtk_css_provider_load_from_data(css.get(), window_css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  stack_ = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(stack_), GTK_WIDGET(view_), "page");
  build_crash_message();
  gtk_container_add(GTK_CONTAINER(window_), stack_);

  signals_.push_back(connect_signal(window_, "delete-event", G_CALLBACK(on_delete_event), this));
  signals_.push_back(connect_signal(window_, "destroy", G_CALLBACK(on_destroy), this));

  gtk_widget_show_all(window_);
  gtk_stack_set_visible_child_name(GTK_STACK(stack_), "page");
}

GtkMainWindow::~GtkMainWindow() {
  // From here on nothing calls back into this object: scripts that answer late see their call
  // cancelled, and the window goes without its destroy handler.
  g_cancellable_cancel(script_calls_.get());
  signals_.clear();
  if (close_watchdog_) g_source_remove(close_watchdog_);
  if (window_) gtk_widget_destroy(window_);
  if (app_.main_window() == this) app_.set_main_window(nullptr);
}

void GtkMainWindow::unminimize() {
  if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
}
void GtkMainWindow::show() {
  if (window_) gtk_widget_show(window_);
}
void GtkMainWindow::set_focus() {
  if (window_) gtk_window_present(GTK_WINDOW(window_));
}
void GtkMainWindow::set_activation_token(const std::string& token) {
  if (window_ && !token.empty()) gtk_window_set_startup_id(GTK_WINDOW(window_), token.c_str());
}
void GtkMainWindow::destroy() {
  if (window_) gtk_widget_destroy(window_);
}

void GtkMainWindow::deliver_events(const std::string& batch_json) {
  if (!view_ || web_process_gone_) return;
  std::string script = "window.__vespraIpc&&window.__vespraIpc.dispatch(" + batch_json + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean GtkMainWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  // TRUE keeps the window: the page decides and destroys it through "plugin:window|destroy".
  return static_cast<GtkMainWindow*>(self)->ask_page_to_close() ? TRUE : FALSE;
}

bool GtkMainWindow::ask_page_to_close() {
  if (web_process_gone_ || !app_.events().has_listener(kCloseRequestedEvent) ||
      !webkit_web_view_get_is_web_process_responsive(view_))
    return false;
  std::string script = "window.__vespraIpc.dispatch([{\"event\":" + dump_json(Json(kCloseRequestedEvent)) +
                       ",\"payload\":null}]);true";
  if (close_watchdog_) g_source_remove(close_watchdog_);
  close_watchdog_ = g_timeout_add(
      kCloseWatchdogMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkMainWindow*>(data);
        self->close_watchdog_ = 0;
        self->destroy();
        return G_SOURCE_REMOVE;
      },
      this);
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, script_calls_.get(),
      [](GObject* view, GAsyncResult* result, gpointer data) {
        ErrorSlot error;
        GObjectPtr<JSCValue> v(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
        if (cancelled(error.take())) return;
        static_cast<GtkMainWindow*>(data)->close_dispatched(v != nullptr);
      },
      this);
  return true;
}

void GtkMainWindow::close_dispatched(bool delivered) {
  if (!window_) return;
  if (close_watchdog_) {
    g_source_remove(close_watchdog_);
    close_watchdog_ = 0;
  }
  if (!delivered) destroy();
}

void GtkMainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->stack_ = nullptr;
  self->reload_button_ = nullptr;
  self->app_.set_main_window(nullptr);
  gtk_main_quit();
}

gboolean GtkMainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      std::string_view uri = webkit_uri_request_get_uri(request);
      // Only the embedded page loads here; links leave through the opener.
      if (is_embedded_page_uri(uri) || is_page_blob(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // A blob the page made is always a file to save, never a page to show in place of ours.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      std::string_view uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (is_page_blob(uri)) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

void GtkMainWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document has none of the old one's listeners.
    self->app_.events().clear_listeners();
    self->web_process_gone_ = false;
  }
#ifdef VESPRA_TEST_HOOKS
  // End-to-end tests follow loads here where WebDriver can't (its session ends with a crashed page).
  if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    std::printf("page-loaded %s\n", uri ? uri : "");
    std::fflush(stdout);
  }
  if (event == WEBKIT_LOAD_FINISHED && self->options_.exit_after_paint) {
    const char* wait_paint =
        "await new Promise(r => { const t = () => document.querySelector('#root')?.childElementCount"
        " ? requestAnimationFrame(() => requestAnimationFrame(r)) : setTimeout(t, 1); t(); }); return 1;";
    webkit_web_view_call_async_javascript_function(
        view, wait_paint, -1, nullptr, nullptr, nullptr, self->script_calls_.get(),
        [](GObject* view, GAsyncResult* result, gpointer data) {
          ErrorSlot error;
          GObjectPtr<JSCValue> painted(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
          if (cancelled(error.take())) return;
          std::printf("first-paint %lld\n", static_cast<long long>(g_get_monotonic_time()));
          std::fflush(stdout);
          static_cast<GtkMainWindow*>(data)->destroy();
        },
        self);
  }
#else
  (void)view;
#endif
}

void GtkMainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                              gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  self->web_process_gone_ = true;
  self->app_.events().clear_listeners();
  if (!self->view_) return;  // the window is going
  // The page starts again on the route it showed; the library store reloads from the database,
  // so nothing saved is lost. A page that dies again at once gets a message instead.
  const gint64 now = g_get_monotonic_time();
  if (self->crash_reload_at_ != 0 && now - self->crash_reload_at_ < kCrashAgainUs) {
    std::fprintf(stderr, "The page's web process %s again: showing the reload message.\n",
                 termination_reason(reason));
    gtk_stack_set_visible_child_name(GTK_STACK(self->stack_), "crashed");
    gtk_widget_grab_focus(self->reload_button_);
    return;
  }
  std::fprintf(stderr, "The page's web process %s: reloading the page.\n", termination_reason(reason));
  self->reload_page();
}

void GtkMainWindow::build_crash_message() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  GtkWidget* label = gtk_label_new(kCrashText);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  const std::string label_css = std::string("label { color: ") + VESPRA_PAGE_TEXT + "; }";
  gtk_css_provider_load_from_data(css.get(), label_css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  reload_button_ = gtk_button_new_with_label("Reload");
  gtk_widget_set_halign(reload_button_, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), reload_button_, FALSE, FALSE, 0);
  gtk_stack_add_named(GTK_STACK(stack_), box, "crashed");
  signals_.push_back(connect_signal(reload_button_, "clicked", G_CALLBACK(on_reload_clicked), this));
}

void GtkMainWindow::on_reload_clicked(GtkButton*, gpointer data) {
  auto* self = static_cast<GtkMainWindow*>(data);
  gtk_stack_set_visible_child_name(GTK_STACK(self->stack_), "page");
  self->reload_page();
}

void GtkMainWindow::reload_page() {
  if (!view_) return;
  crash_reload_at_ = g_get_monotonic_time();
  webkit_web_view_reload(view_);
}

}  // namespace vespra::shell
