/*
 * Checks what the two commands ask of the file dialog: filter, mode, suggested name and owner
 * window. The commands run in full against a SeamApp whose queued answers are all cancels, so no
 * file is touched. The dialog seam records each question, and the tests read the questions back
 * after the calls.
 */
#include "files/file_filters.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include "files_test_support.h"

// Dialogs are answered by the test builds' stand-in.
#ifdef VESPRA_TEST_HOOKS

namespace vespra::files {
namespace {

using test::SeamApp;

struct FilterCase {
  std::string command;
  Json kind;  // null: not sent
  std::string name;
  std::vector<std::string> extensions;
};

// What each command's dialog offers, asked through the commands themselves.
TEST(FileFilters, EachCommandAndKindOffersItsOneFilter) {
  // Kinds are compared exactly: "Markdown", "CSV" and the empty string fall to their command's
  // default filter, and so does "markdown" for an import.
  const std::vector<FilterCase> cases = {
      {"export_save", "markdown", "Markdown", {"md"}},
      {"export_save", "csv", "CSV", {"csv"}},
      {"export_save", "json", "Vespra export", {"json"}},
      {"export_save", "Markdown", "Vespra export", {"json"}},
      {"export_save", "", "Vespra export", {"json"}},
      {"import_pick_files", "csv", "Table (CSV)", {"csv", "tsv", "txt"}},
      {"import_pick_files", "CSV", "Prompts (JSON, Markdown, text)", {"json", "md", "markdown", "txt"}},
      {"import_pick_files", "markdown", "Prompts (JSON, Markdown, text)", {"json", "md", "markdown", "txt"}},
      {"import_pick_files", nullptr, "Prompts (JSON, Markdown, text)", {"json", "md", "markdown", "txt"}},
  };
  SeamApp t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.kind.dump());
    t.answer({SeamAnswer{SeamAnswer::Kind::cancel, {}}});
    Json args = c.command == "export_save" ? Json{{"defaultName", "n"}, {"contents", "x"}} : Json::object();
    // The null row leaves the key out altogether, which is not the same as sending null.
    if (!c.kind.is_null()) args["kind"] = c.kind;
    ASSERT_TRUE(t.call(c.command, args).ok);
    auto asked = t.seam().questions();
    // One app serves every row, so a count of 1 also shows that the questions of earlier rows are
    // gone.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].filter.name, c.name);
    EXPECT_EQ(asked[0].filter.extensions, c.extensions);
    // Each extension matches in any letter case ("NOTES.TXT" shows) and nothing else does.
    for (const auto& ext : c.extensions) {
      std::string upper = ext, mixed = ext;
      for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // For "md" the three names tried are notes.md, NOTES.MD and Notes.Md.
      mixed[0] = upper[0];
      for (const auto& name : {"notes." + ext, "NOTES." + upper, "Notes." + mixed}) {
        bool matched = false;
        // With no flags fnmatch is case-sensitive, so the patterns themselves have to cover both
        // cases of each letter.
        for (const auto& p : asked[0].filter.patterns) matched |= ::fnmatch(p.c_str(), name.c_str(), 0) == 0;
        EXPECT_TRUE(matched) << name;
      }
    }
    for (const auto& p : asked[0].filter.patterns) EXPECT_NE(::fnmatch(p.c_str(), "notes.rtf", 0), 0) << p;
  }
}

TEST(FileFilters, SaveSuggestsTheNameAndOpenTakesSeveralFilesBothOwnedByTheWindowWhileItExists) {
  SeamApp t;
  const SeamAnswer cancel{SeamAnswer::Kind::cancel, {}};
  t.answer({cancel, cancel, cancel});
  // Empty contents are still a key that is present, so the command goes on to its dialog.
  ASSERT_TRUE(t.call("export_save", {{"defaultName", "vespra-3-prompts.json"}, {"kind", "json"}, {"contents", ""}}).ok);
  ASSERT_TRUE(t.call("import_pick_files").ok);
  // Only the third call runs without a window: its dialog must still open, but with no owner.
  t.window.alive = false;
  ASSERT_TRUE(t.call("import_pick_files").ok);
  auto asked = t.seam().questions();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_FALSE(asked[2].owned_by_main);
  EXPECT_EQ(asked[0].mode, DialogMode::save);
  EXPECT_FALSE(asked[0].multiple);
  EXPECT_EQ(asked[0].suggested_name, "vespra-3-prompts.json");
  EXPECT_TRUE(asked[0].owned_by_main);
  EXPECT_EQ(asked[1].mode, DialogMode::open);
  EXPECT_TRUE(asked[1].multiple);
  EXPECT_EQ(asked[1].suggested_name, std::nullopt);
  EXPECT_TRUE(asked[1].owned_by_main);
}

}  // namespace
}  // namespace vespra::files
#endif
