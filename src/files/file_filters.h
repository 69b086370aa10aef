#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vespra::files {

// The one file-type filter a dialog offers: its name as the user reads it, the extensions it
// stands for, and the glob patterns that match them in any letter case ("*.[jJ][sS][oO][nN]").
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  std::vector<std::string> patterns;
};

// By `kind`, compared exactly: "markdown", "csv", anything else the library export.
FileFilter save_filter(std::string_view kind);
// "csv" for tables; anything else, or none, for prompts.
FileFilter open_filter(const std::optional<std::string>& kind);

std::string any_case_pattern(std::string_view extension);

}  // namespace vespra::files
