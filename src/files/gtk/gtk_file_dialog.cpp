/*
 * Shows GTK's native file chooser and turns its signals into one answer per dialog. show()
 * configures a chooser, stores it in a Shown entry and returns; the entry owns the chooser, the
 * completer and the signal connections. A response completes the completer, while the parent's
 * destruction just removes the entry, which leaves the command unanswered. Several dialogs can be
 * open, each with its own entry. GTK calls and signals belong on the main thread, so the list has
 * no lock.
 */
#include "files/gtk/gtk_file_dialog.h"

#include <gtk/gtk.h>

#include <list>

#include "platform/handles.h"
#include "shell/app.h"

namespace vespra::files {

namespace {

// The chosen files in the dialog's order, each by its local path or, without one, its URI.
DialogAnswer chosen_files(GtkFileChooser* chooser) {
  DialogAnswer answer;
  // GTK hands over both the list and a reference to each file, so the owner must release both.
  GObjectSListPtr files(gtk_file_chooser_get_files(chooser));
  for (GSList* item = files.get(); item != nullptr; item = item->next) {
    GFile* file = G_FILE(item->data);
    ChosenFile chosen;
    // g_file_get_path gives null for a file without a local path; `path` then stays empty and the
    // caller has just the URI.
    if (GCharPtr path{g_file_get_path(file)}) chosen.path = path.get();
    if (GCharPtr uri{g_file_get_uri(file)}) chosen.uri = uri.get();
    answer.push_back(std::move(chosen));
  }
  return answer;
}

GtkFileFilter* make_filter(const FileFilter& spec) {
  GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
  gtk_file_filter_set_name(filter, spec.name.c_str());
  for (const auto& pattern : spec.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
  return filter;
}

class GtkFileDialog final : public FileDialog {
 public:
  ~GtkFileDialog() override { shown_.clear(); }  // dialogs still open go away unanswered

  void show(const DialogRequest& request, shell::WindowHost* owner, async::Completer<DialogAnswer> done) override {
    GtkWindow* parent = owner != nullptr && owner->exists() ? owner->gtk_window() : nullptr;
    const bool save = request.mode == DialogMode::save;
    GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
        nullptr, parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_add_filter(chooser, make_filter(request.filter));
    if (save) {
      // GTK asks before an existing file is chosen; export_save goes on to write without a
      // question of its own.
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
    } else {
      gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    }
    // Stored before it is shown, because GTK doesn't keep a native dialog alive by itself. The
    // entry is on the heap, so the pointer given to the signals stays valid as the list changes.
    auto& shown = shown_.emplace_back(std::make_unique<Shown>(this, std::move(dialog), parent, std::move(done)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(shown->dialog.get()));
  }

 private:
  // One dialog on screen. Its signal connections end with it, so nothing calls back into a
  // dialog that is gone.
  struct Shown {
    Shown(GtkFileDialog* host, GObjectPtr<GtkFileChooserNative> d, GtkWindow* parent,
          async::Completer<DialogAnswer> done)
        : host(host), dialog(std::move(d)), done(std::move(done)) {
      // Uses the member `dialog`, since the parameter `d` has already been moved from.
      response = connect_signal(dialog.get(), "response", G_CALLBACK(on_response), this);
      if (parent != nullptr) parent_destroyed = connect_signal(parent, "destroy", G_CALLBACK(on_parent_destroyed), this);
    }
    // Disconnects first, so destroying the chooser can't call back into this entry, and a parent
    // that outlives it holds no dangling pointer.
    ~Shown() {
      response.disconnect();
      parent_destroyed.disconnect();
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
    }
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;

    GtkFileDialog* host;
    GObjectPtr<GtkFileChooserNative> dialog;
    async::Completer<DialogAnswer> done;
    SignalConnection response;
    SignalConnection parent_destroyed;
  };

  // Accept gives the chosen files; Cancel, Escape and closing the dialog give none.
  static void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* shown = static_cast<Shown*>(data);
    DialogAnswer answer;
    if (response == GTK_RESPONSE_ACCEPT) answer = chosen_files(GTK_FILE_CHOOSER(dialog));
    // forget() destroys `shown` and its chooser, so the files and a copy of the completer are
    // taken beforehand. Completing comes last, when the entry is already off the list.
    async::Completer<DialogAnswer> done = shown->done;
    shown->host->forget(shown);
    done.complete(std::move(answer));
  }

  // Window "main" is going away: its dialogs go with it, unanswered.
  static void on_parent_destroyed(GtkWidget*, gpointer data) {
    auto* shown = static_cast<Shown*>(data);
    shown->host->forget(shown);
  }

  // Erasing the entry runs ~Shown, so `which` is dangling once this returns.
  void forget(Shown* which) {
    shown_.remove_if([which](const std::unique_ptr<Shown>& s) { return s.get() == which; });
  }

  std::list<std::unique_ptr<Shown>> shown_;
};

}  // namespace

std::shared_ptr<FileDialog> make_gtk_file_dialog() { return std::make_shared<GtkFileDialog>(); }

}  // namespace vespra::files
