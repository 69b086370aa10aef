#include "lib/exchange.h"

#include <utility>

#include "files/dialog_seam.h"
#include "files/file_commands.h"
#include "files/file_dialog.h"
#include "shell/app.h"

namespace vespra::exchange {

using shell::ArgReader;
using shell::Reply;
namespace arg = shell::arg;

asio::awaitable<Reply> export_save(shell::App& app, const ArgReader& args) {
  auto read = args.read(arg::text("defaultName"), arg::text("kind"), arg::text("contents"));
  if (!read) co_return std::unexpected(read.error());
  auto& [default_name, kind, contents] = *read;
  const files::ExportSave save{std::move(default_name), std::move(kind), std::move(contents)};
  auto saved = co_await files::export_save(app, save);
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  // An empty inner value means the dialog was cancelled, which the page sees as null and not as an
  // error.
  co_return *saved ? Json(**saved) : Json(nullptr);
}

asio::awaitable<Reply> import_pick_files(shell::App& app, const ArgReader& args) {
  auto read = args.read(arg::opt_text("kind"));
  if (!read) co_return std::unexpected(read.error());
  const std::optional<std::string> kind = std::get<0>(std::move(*read));
  auto picked = co_await files::import_pick_files(app, kind);
  if (!picked) co_return std::unexpected(std::move(picked.error()));
  // Already JSON text, passed on as it is, which keeps "name" before "content".
  co_return shell::RawJson{files::picked_files_json(*picked)};
}

#ifdef VESPRA_TEST_HOOKS
Reply test_file_dialog(shell::App& app, const ArgReader& args) {
  auto read = args.read(arg::opt_value("answers"), arg::opt_value("off"));
  if (!read) return std::unexpected(read.error());
  auto& [answers, off] = *read;
  auto& seam = app.state<files::FileDialogs>().seam();
  if (answers) {
    auto given = files::read_seam_answers(*answers);
    if (!given) return std::unexpected(args.invalid("answers", given.error()));
    seam.turn_on(std::move(*given));
  }
  if (off && *off == true) seam.turn_off();
  Json asked = Json::array();
  for (const auto& question : seam.questions()) asked.push_back(files::to_json(question));
  return asked;
}
#endif

}  // namespace vespra::exchange
