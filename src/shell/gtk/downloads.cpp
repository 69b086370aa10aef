/*
 * Each download that starts gets its own state object, which its three signal handlers share. The
 * destination handler picks a free file name and records it there, and the failed and finished
 * handlers report that name to the page through App.
 */
#include "shell/gtk/downloads.h"

#include <filesystem>
#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/download_names.h"
#include "platform/handles.h"

namespace vespra::shell {

namespace {

// Name and path stay empty until a destination is chosen, so a download that fails earlier is
// reported with an empty name.
struct DownloadState {
  App* app;
  std::string name;
  std::string path;
  bool failed = false;
};

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  std::error_code ec;
  std::filesystem::path folder = download_folder();
  // The error_code overload reports a failure without throwing into the C code that called this
  // handler.
  std::filesystem::create_directories(folder, ec);
  std::filesystem::path target = unique_download_path(folder, suggested ? suggested : "", [](const auto& p) {
    std::error_code e;
    return std::filesystem::exists(p, e);
  });
  // The page is told the name really used: if "a.txt" exists, that is "a (1).txt".
  state->name = target.filename().string();
  state->path = target.string();
  GCharPtr uri(g_filename_to_uri(state->path.c_str(), nullptr, nullptr));
  // The free name was only checked a moment ago; a file that appears since then must not be
  // replaced.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  // WebKit emits "finished" after "failed" too, and this flag keeps such a download from being
  // reported as a success as well.
  state->failed = true;
  state->app->emit(kDownloadFailedEvent,
                   Json{{"name", state->name}, {"error", error ? error->message : "the download failed"}});
}

void on_finished(WebKitDownload*, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  if (!state->failed) state->app->emit(kDownloadFinishedEvent, Json{{"name", state->name}, {"path", state->path}});
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  // Ownership passes to the download object below, whose destroy callback deletes the state; the
  // handlers only borrow it.
  auto* state = std::make_unique<DownloadState>(DownloadState{static_cast<App*>(data), {}, {}, false}).release();
  // The state lives as long as the download object.
  g_object_set_data_full(G_OBJECT(download), "vespra-download", state,
                         [](gpointer p) { std::unique_ptr<DownloadState>(static_cast<DownloadState*>(p)); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

}  // namespace

// App is kept as a bare pointer here and in each download's state, so it has to outlive them.
SignalConnection handle_downloads(WebKitWebContext* context, App& app) {
  return connect_signal(context, "download-started", G_CALLBACK(on_download_started), &app);
}

}  // namespace vespra::shell
