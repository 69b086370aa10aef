/*
 * Runs the export_save and import_pick_files commands through a whole SeamApp and checks both
 * their answers and the bytes on disk. A test queues its dialog answers first, and the calls then
 * use them up in order. A refused call has ok false and the error text as its value.
 */
#include "files/file_commands.h"

#include <gtest/gtest.h>

#include "files_test_support.h"

// Dialogs are answered by the test builds' stand-in.
#ifdef VESPRA_TEST_HOOKS

namespace vespra::files {
namespace {

using test::read_bytes;
using test::SeamApp;
using test::TempDir;
using test::write_bytes;

const SeamAnswer kCancel{SeamAnswer::Kind::cancel, {}};
const SeamAnswer kVanish{SeamAnswer::Kind::vanish, {}};
// The first field is the local path; a choice with only a URI is what the commands must refuse as
// not local.
const SeamAnswer kRemote{SeamAnswer::Kind::choose, {{std::nullopt, "sftp://host/x.json"}}};

Json save_args(const std::string& contents = "text") {
  return {{"defaultName", "out.json"}, {"kind", "json"}, {"contents", contents}};
}

TEST(FileCommands, CancelRemoteAndVanishedDialogsGiveTheirAnswers) {
  SeamApp t;
  // Two answers of each kind, because both commands meet each kind in turn.
  t.answer({kCancel, kCancel, kRemote, kRemote, kVanish, kVanish});
  auto save = t.call("export_save", save_args());
  EXPECT_TRUE(save.ok);
  EXPECT_EQ(save.value, nullptr);
  auto pick = t.call("import_pick_files");
  EXPECT_TRUE(pick.ok);
  EXPECT_EQ(pick.value, Json::array());
  for (const char* command : {"export_save", "import_pick_files"}) {
    auto remote = t.call(command, command == std::string("export_save") ? save_args() : Json::object());
    EXPECT_FALSE(remote.ok);
    EXPECT_EQ(remote.value, "sftp://host/x.json isn't a local file.") << command;
  }
  for (const char* command : {"export_save", "import_pick_files"}) {
    auto gone = t.call(command, command == std::string("export_save") ? save_args() : Json::object());
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.value, "channel closed") << command;
  }
}

TEST(FileCommands, ExportSaveWritesTheBytesAndAnswersThePathAsShown) {
  TempDir dir;
  SeamApp t;
  const std::string raw = dir.file("out\xFF.json");
  // The name holds the byte FF, which is no UTF-8. The file is written under that raw name, while
  // the answer, which travels as JSON, shows the byte as U+FFFD (EF BF BD).
  t.answer({SeamApp::paths({raw})});
  auto saved = t.call("export_save", save_args("{\n  \"a\": \"é\"\r\n}"));
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_EQ(saved.value, dir.file("out\xEF\xBF\xBD.json"));
  EXPECT_EQ(read_bytes(raw), "{\n  \"a\": \"é\"\r\n}");
}

// Linux has no mandatory locks; a file the kernel refuses to take stands in for a locked one.
TEST(FileCommands, AFailedSaveNamesTheFullPath) {
  SeamApp t;
  t.answer({SeamApp::paths({"/proc/version"})});
  const std::string before = read_bytes("/proc/version");
  auto saved = t.call("export_save", save_args());
  EXPECT_FALSE(saved.ok);
  // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
  // system's reason after it open.
  EXPECT_EQ(saved.value.get<std::string>().rfind("Couldn't save /proc/version: ", 0), 0u) << saved.value;
  EXPECT_EQ(read_bytes("/proc/version"), before);
}

TEST(FileCommands, ImportReadsTheFilesInTheDialogsOrderAndStopsAtTheFirstFailure) {
  TempDir dir;
  write_bytes(dir.file("b.md"), "# B");
  write_bytes(dir.file("a.json"), "\xEF\xBB\xBF{}");
  write_bytes(dir.file("bad.txt"), "\xC3\x28");
  SeamApp t;
  // In the second answer b.md reads well, but its content is dropped once bad.txt fails. An error
  // about gone.txt would mean that reading went on past the failure.
  t.answer({SeamApp::paths({dir.file("b.md"), dir.file("a.json")}),
            SeamApp::paths({dir.file("b.md"), dir.file("bad.txt"), dir.file("gone.txt")})});
  auto picked = t.call("import_pick_files");
  ASSERT_TRUE(picked.ok) << picked.value;
  // The dialog's order is kept, not sorted, and a.json has lost its byte order mark.
  EXPECT_EQ(picked.value, Json::parse(R"([{"name":"b.md","content":"# B"},{"name":"a.json","content":"{}"}])"));
  auto failed = t.call("import_pick_files");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "bad.txt isn't a UTF-8 text file.");
}

TEST(FileCommands, MissingArgumentsAreRefusedBeforeAnyDialog) {
  SeamApp t;
  // If a dialog did open, this cancel would let the call succeed with null, so the refusal can't
  // come from the dialog.
  t.answer({kCancel});
  auto refused = t.call("export_save", {{"defaultName", "x"}, {"kind", "json"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value,
            "invalid args `contents` for command `export_save`: command export_save missing required key contents");
  EXPECT_TRUE(t.seam().questions().empty());
}

}  // namespace
}  // namespace vespra::files
#endif
