/*
 * Carries a dialog request from a coroutine to the main thread and its answer back, choosing the
 * test seam over the system dialog while the seam is on.
 */
#include "files/file_dialog.h"

#include "files/dialog_seam.h"
#include "shell/app.h"

namespace vespra::files {

FileDialogs::FileDialogs(std::shared_ptr<FileDialog> system)
    : system_(std::move(system))
#ifdef VESPRA_TEST_HOOKS
      ,
      seam_(std::make_unique<DialogSeam>())
#endif
{
}

// Defined here, where DialogSeam is a complete type, as its unique_ptr needs for deletion.
FileDialogs::~FileDialogs() = default;

FileDialog* FileDialogs::current() {
#ifdef VESPRA_TEST_HOOKS
  if (seam_->on()) return seam_.get();
#endif
  return system_.get();
}

asio::awaitable<std::expected<DialogAnswer, std::string>> ask_file_dialog(shell::App& app, const DialogRequest& request) {
  auto start = [&app, &request](async::Completer<DialogAnswer> done) {
    shell::App::post_main([&app, request, done] {
      // With no dialog, `done` is dropped uncompleted, and the wait ends as Abandoned.
      if (FileDialog* dialog = app.state<FileDialogs>().current()) dialog->show(request, app.main_window(), done);
    });
  };
  try {
    co_return co_await async::await_external<DialogAnswer>(std::move(start));
  } catch (const async::Abandoned&) {
  }
  co_return std::unexpected(std::string(kChannelClosed));
}

}  // namespace vespra::files
