/*
 * Takes the bare file name out of a connection string, so "sqlite:vespra.db" gives "vespra.db", or
 * answers with a sentence quoting the refused string. Only the text is examined; no file is
 * touched.
 */
#include "plugins/sql/connection_string.h"

#include <fmt/format.h>

namespace vespra::sql {

std::expected<std::string, std::string> database_file_name(std::string_view connection) {
  constexpr std::string_view scheme = "sqlite:";
  if (!connection.starts_with(scheme))
    return std::unexpected(
        fmt::format("The database \"{}\" is not supported; use sqlite:<file name>.", connection));
  std::string_view name = connection.substr(scheme.size());
  // The ".." test matches anywhere in the name, so "a..b.db" is refused too.
  if (name.empty() || name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::unexpected(fmt::format(
        "The database \"{}\" must name a plain file in the application's data folder.", connection));
  return std::string(name);
}

}  // namespace vespra::sql
