#pragma once
#include <asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "files/picked_file.h"

namespace vespra::shell {
class App;
}

namespace vespra::files {

struct ExportSave {
  std::string default_name;
  std::string kind;
  std::string contents;
};

// Asks where to save and writes the contents there: the path as the user reads it, nothing when
// they cancelled, or the save sentence.
asio::awaitable<std::expected<std::optional<std::string>, std::string>> export_save(shell::App& app,
                                                                                   const ExportSave& save);

// Lets the user pick files and reads them in the dialog's order: all of them, none when the
// dialog was cancelled, or the first failure's sentence.
asio::awaitable<std::expected<std::vector<PickedFile>, std::string>> import_pick_files(
    shell::App& app, const std::optional<std::string>& kind);

}  // namespace vespra::files
