/*
 * Runs the export and import commands from dialog to disk. Each builds a request, suspends in
 * ask_file_dialog, then treats an empty answer as a cancel and a file without a local path as an
 * error. Export writes one file and returns its readable path; import reads the files one after
 * another into memory.
 */
#include "files/file_commands.h"

#include <fmt/format.h>

#include "files/file_dialog.h"
#include "files/save_file.h"
#include "platform/utf8.h"

namespace vespra::files {

namespace {

std::string not_local(const ChosenFile& file) { return fmt::format("{} isn't a local file.", file.uri); }

}  // namespace

asio::awaitable<std::expected<std::optional<std::string>, std::string>> export_save(shell::App& app,
                                                                                   const ExportSave& save) {
  // Lives in this coroutine's frame, so the reference given to ask_file_dialog holds while it is
  // suspended.
  const DialogRequest request{DialogMode::save, false, save_filter(save.kind), save.default_name};
  auto answer = co_await ask_file_dialog(app, request);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // A cancel is a success without a value; this check also makes front() below valid.
  if (answer->empty()) co_return std::nullopt;
  const ChosenFile& chosen = answer->front();
  if (!chosen.path) co_return std::unexpected(not_local(chosen));
  // The user reads the path; the file is written at its real one, whatever its bytes.
  std::string shown = utf8::decode_lossy(*chosen.path);
  if (auto saved = save_text_file(*chosen.path, save.contents); !saved)
    co_return std::unexpected(fmt::format("Couldn't save {}: {}", shown, saved.error()));
  co_return std::optional(std::move(shown));
}

asio::awaitable<std::expected<std::vector<PickedFile>, std::string>> import_pick_files(
    shell::App& app, const std::optional<std::string>& kind) {
  const DialogRequest request{DialogMode::open, true, open_filter(kind), {}};
  auto answer = co_await ask_file_dialog(app, request);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  std::vector<PickedFile> files;
  // All or nothing: if the third file fails, the two already read are dropped. A cancel skips the
  // loop and returns an empty list.
  for (const ChosenFile& chosen : *answer) {
    if (!chosen.path) co_return std::unexpected(not_local(chosen));
    auto file = read_picked_file(*chosen.path);
    if (!file) co_return std::unexpected(std::move(file.error()));
    files.push_back(std::move(*file));
  }
  co_return files;
}

}  // namespace vespra::files
