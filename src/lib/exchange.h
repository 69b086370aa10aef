#pragma once
// Commands of the library's import and export: the save and open dialogs, and the files they name.
#include <asio/awaitable.hpp>

#include "shell/command.h"

namespace vespra::exchange {

// export_save {defaultName, kind, contents} → the chosen path as shown, or null when cancelled.
asio::awaitable<shell::Reply> export_save(shell::App& app, const shell::ArgReader& args);
// import_pick_files {kind?} → [{name, content}] in the dialog's order; [] when cancelled.
asio::awaitable<shell::Reply> import_pick_files(shell::App& app, const shell::ArgReader& args);

#ifdef VESPRA_TEST_HOOKS
// Test builds only: the file dialog's stand-in. {answers} switches it on with the answers for the
// next dialogs, {off: true} switches it off; → what the dialogs were asked since it went on.
shell::Reply test_file_dialog(shell::App& app, const shell::ArgReader& args);
#endif

}  // namespace vespra::exchange
