#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace vespra::sql {

// The library's connection string.
inline constexpr std::string_view kLibraryDb = "sqlite:vespra.db";

// The file name of "sqlite:<file name>". The name must be a plain name inside the data folder, so
// the page can never choose a path outside it: not empty, no "/", no "..", no NUL.
std::expected<std::string, std::string> database_file_name(std::string_view connection);

}  // namespace vespra::sql
