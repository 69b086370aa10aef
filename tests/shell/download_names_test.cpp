/*
 * Checks how a suggested file name becomes a free path in the download folder: directory parts are
 * dropped, unusable names become "download", and a taken name gets a number before its extension.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/download_names.h"

namespace vespra::shell {
namespace {

TEST(DownloadNames, NeverCollideAndStayInTheFolder) {
  struct Case {
    std::string suggested;
    std::set<std::string> existing;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"vespra-prompts.json", {}, "/dl/vespra-prompts.json"},
      {"vespra-prompts.json", {"/dl/vespra-prompts.json"}, "/dl/vespra-prompts (1).json"},
      {"vespra-prompts.json", {"/dl/vespra-prompts.json", "/dl/vespra-prompts (1).json"}, "/dl/vespra-prompts (2).json"},
      {"../../etc/passwd", {}, "/dl/passwd"},
      {"notes", {"/dl/notes"}, "/dl/notes (1)"},
      {"", {}, "/dl/download"},
      {"..", {}, "/dl/download"},
  };
  for (const auto& c : cases) {
    // The existence check is passed in, so no real files are needed. With the plain name and "(1)"
    // both taken, the search moves on to "(2)".
    auto path = unique_download_path("/dl", c.suggested, [&](const std::filesystem::path& p) {
      return c.existing.count(p.string()) > 0;
    });
    EXPECT_EQ(path.string(), c.expected) << c.suggested;
  }
}

}  // namespace
}  // namespace vespra::shell
