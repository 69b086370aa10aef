#pragma once
#include <asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/file_filters.h"
#include "platform/async/external.h"

namespace vespra::shell {
class App;
class WindowHost;
}  // namespace vespra::shell

namespace vespra::files {

enum class DialogMode { save, open };

// What a dialog is asked: save one file (with a suggested name) or open several.
struct DialogRequest {
  DialogMode mode = DialogMode::open;
  bool multiple = false;  // open only
  FileFilter filter;
  std::string suggested_name;  // save only
};

// One chosen file: its local path, or only its URI when it has none (a remote location).
struct ChosenFile {
  std::optional<std::string> path;
  std::string uri;
};

// The chosen files in the dialog's order; empty when the user cancelled.
using DialogAnswer = std::vector<ChosenFile>;

// The system's file dialog. `show` runs on the main thread and returns at once; the dialog
// answers through `done` later. Dropping `done` unanswered (the dialog went away) fails the
// waiting command with "channel closed".
class FileDialog {
 public:
  virtual ~FileDialog() = default;
  virtual void show(const DialogRequest& request, shell::WindowHost* owner, async::Completer<DialogAnswer> done) = 0;
};

class DialogSeam;

// Managed state: the dialog this program shows. The stdio test host has none; test builds keep
// a seam beside it that a test may switch on.
class FileDialogs {
 public:
  explicit FileDialogs(std::shared_ptr<FileDialog> system = nullptr);
  ~FileDialogs();

  // The dialog to show now, or nullptr when there is none. Main thread.
  FileDialog* current();
#ifdef VESPRA_TEST_HOOKS
  DialogSeam& seam() { return *seam_; }
#endif

 private:
  std::shared_ptr<FileDialog> system_;
#ifdef VESPRA_TEST_HOOKS
  std::unique_ptr<DialogSeam> seam_;
#endif
};

inline constexpr std::string_view kChannelClosed = "channel closed";

// Shows the dialog from the main thread, owned by window "main" when it exists, and waits for
// the answer without holding a worker; "channel closed" when the dialog goes away unanswered.
asio::awaitable<std::expected<DialogAnswer, std::string>> ask_file_dialog(shell::App& app, const DialogRequest& request);

}  // namespace vespra::files
