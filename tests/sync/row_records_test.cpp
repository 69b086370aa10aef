/*
 * Checks the conversion of stored rows into the records sent to the service: times become UTC with
 * milliseconds and "Z", long names are cut, and values the service could not use become null,
 * empty or a default. The prompt test is a table in which a case changes one plain row and adjusts
 * one expected record to match; folders, versions and tombstones are compared directly.
 */
#include "sync/row_records.h"

#include <gtest/gtest.h>

namespace vespra::sync {
namespace {

const std::string kId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string kFolder = "1a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// The baseline of the case table: its two times use different stored forms, one with a space and
// one with "T", both without a zone, and modified_at, folder_id and last_used_at stay unset.
PromptRow plain_row() {
  PromptRow r;
  r.id = kId;
  r.title = "T";
  r.content = "C";
  r.tags_json = "[]";
  r.created_at = "2024-05-01 10:00:00";
  r.updated_at = "2024-05-02T10:00:00";
  return r;
}

TEST(PromptRecord, FromARow) {
  // A case describes just its difference from plain_row(): change edits the row, expect edits the
  // record. An empty expect means that the changed value must leave no trace in the record, as
  // with broken tags. The lambdas capture nothing, which lets them convert to plain function
  // pointers.
  struct Case {
    const char* name;
    void (*change)(PromptRow&);
    void (*expect)(PromptDto&);
  };
  const Case cases[] = {
      {"times in the wire form, modifiedAt from updated_at when NULL", [](PromptRow&) {},
       [](PromptDto& p) {
         p.created_at = "2024-05-01T10:00:00.000Z";
         p.updated_at = p.modified_at = "2024-05-02T10:00:00.000Z";
       }},
      {"useCount -3 is 0, is_favorite 2 is true", [](PromptRow& r) { r.use_count = -3, r.is_favorite = 2; },
       [](PromptDto& p) { p.use_count = 0, p.is_favorite = true; }},
      {"tags that are not JSON are none", [](PromptRow& r) { r.tags_json = "a, b"; }, [](PromptDto&) {}},
      {"tags holding other values are none", [](PromptRow& r) { r.tags_json = R"(["a", 1])"; }, [](PromptDto&) {}},
      {"an object is no tag list", [](PromptRow& r) { r.tags_json = R"({"a":"b"})"; }, [](PromptDto&) {}},
      {"tags normalized", [](PromptRow& r) { r.tags_json = R"([" x ","x","y"])"; },
       [](PromptDto& p) { p.tags = {"x", "y"}; }},
      {"a folder id that is not UUID text is null", [](PromptRow& r) { r.folder_id = "imported1"; }, [](PromptDto&) {}},
      {"a UUID folder id is sent", [](PromptRow& r) { r.folder_id = kFolder; }, [](PromptDto& p) { p.folder_id = kFolder; }},
      {"an unreadable last use is null, a readable one is in the wire form",
       [](PromptRow& r) { r.last_used_at = "soon", r.modified_at = "2024-06-01T12:00:00+02:00"; },
       [](PromptDto& p) { p.modified_at = "2024-06-01T10:00:00.000Z"; }},
      {"title and description cut, content whole",
       [](PromptRow& r) {
         // 499 letters and two two-byte characters make 501 characters. The expected title keeps
         // 500 of them, which is 501 bytes in UTF-8, so the limit counts characters and the cut
         // does not split one.
         r.title = std::string(499, 't') + "\u00e9\u00e9";
         r.description = std::string(4'001, 'd');
         r.content = std::string(2'000'000, 'c');
       },
       [](PromptDto& p) {
         p.title = std::string(499, 't') + "\u00e9";
         p.description = std::string(4'000, 'd');
         p.content = std::string(2'000'000, 'c');
       }},
  };
  for (const Case& c : cases) {
    PromptRow row = plain_row();
    c.change(row);
    // The record for an unchanged plain_row(). The last three times are created, updated and
    // modified; the modified one repeats the updated one because the row has no modified_at.
    PromptDto expected{kId, "T", "C", "", std::nullopt, {}, false, 0, std::nullopt,
                       "2024-05-01T10:00:00.000Z", "2024-05-02T10:00:00.000Z", "2024-05-02T10:00:00.000Z"};
    c.expect(expected);
    // Runs after the case's own expectation, so a row that sets modified_at has to mean this
    // instant: 12:00 at +02:00 is 10:00 UTC.
    if (row.modified_at) expected.modified_at = "2024-06-01T10:00:00.000Z";
    EXPECT_EQ(prompt_record(row), expected) << c.name;
  }
  PromptRow used = plain_row();
  // A date without a time counts as midnight UTC. This is the readable counterpart to the "soon"
  // case above, which becomes null.
  used.last_used_at = "2024-05-03";
  EXPECT_EQ(prompt_record(used).last_used_at, "2024-05-03T00:00:00.000Z");
}

TEST(FolderRecord, NameCutParentUuidOrNull) {
  // The parent is not UUID text and becomes null, and the name is cut from 250 to 200. With no
  // modified_at, a folder falls back to created_at, where a prompt falls back to updated_at.
  FolderRow row{kId, std::string(250, 'n'), "not-a-uuid", "2024-05-01", std::nullopt, 2};
  EXPECT_EQ(folder_record(row), (FolderDto{kId, std::string(200, 'n'), std::nullopt, "2024-05-01T00:00:00.000Z",
                                           "2024-05-01T00:00:00.000Z"}));
  row.parent_id = kFolder;
  row.modified_at = "2024-05-09T00:00:00.000Z";
  EXPECT_EQ(folder_record(row).parent_id, kFolder);
  EXPECT_EQ(folder_record(row).modified_at, "2024-05-09T00:00:00.000Z");
  EXPECT_EQ(row.name.size(), 250u);  // the stored row keeps its full name
}

TEST(VersionAndTombstoneRecords, TimesInTheWireForm) {
  // The ids "v" and "p" pass through unchanged, so this conversion does not filter on UUID form.
  // The fraction .5 is padded to .500, meaning 500 milliseconds and not 5.
  EXPECT_EQ(version_record({"v", "p", "text", "2024-05-01 10:00:00.5"}),
            (VersionDto{"v", "p", "text", "2024-05-01T10:00:00.500Z"}));
  EXPECT_EQ(tombstone_record({"folder", "f", "2024-05-01T10:00:00.000Z"}),
            (TombstoneDto{"folder", "f", "2024-05-01T10:00:00.000Z"}));
}

}  // namespace
}  // namespace vespra::sync
