/*
 * Builds the filter each dialog offers: the kind picks a label and extensions, and each extension
 * becomes a glob pattern that spells out both letter cases.
 */
#include "files/file_filters.h"

#include <cctype>

namespace vespra::files {

namespace {

FileFilter filter(std::string name, std::vector<std::string> extensions) {
  FileFilter f{std::move(name), std::move(extensions), {}};
  for (const auto& e : f.extensions) f.patterns.push_back(any_case_pattern(e));
  return f;
}

}  // namespace

// Letters become two-letter sets and other characters stay as they are: "md" gives "*.[mM][dD]",
// "7z" gives "*.7[zZ]".
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    // isalpha, tolower and toupper are undefined for negative values, which a plain char can hold.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

FileFilter save_filter(std::string_view kind) {
  if (kind == "markdown") return filter("Markdown", {"md"});
  if (kind == "csv") return filter("CSV", {"csv"});
  return filter("Vespra export", {"json"});
}

FileFilter open_filter(const std::optional<std::string>& kind) {
  if (kind == "csv") return filter("Table (CSV)", {"csv", "tsv", "txt"});
  return filter("Prompts (JSON, Markdown, text)", {"json", "md", "markdown", "txt"});
}

}  // namespace vespra::files
