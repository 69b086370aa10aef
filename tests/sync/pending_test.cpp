/*
 * Checks how many changes a device reports as waiting to be sent, and how a reset alters that
 * number. Rows are written into a device database, synced against a fake service where the test
 * needs them clean, then reset and counted again. The count adds up rows whose synced_rev differs
 * from rev, tombstones, and prompt versions not marked synced. The last test holds a pass open in
 * the middle of its pull to see how a reset and a count behave alongside it.
 */
#include "sync/pending.h"

#include <gtest/gtest.h>

#include <future>

#include "sync_test_support.h"

namespace vespra::sync {
namespace {

using test::add_folder;
using test::add_prompt;
using test::add_version;
using test::Device;
using test::uuid;

constexpr const char* kCursor = "SELECT value FROM settings WHERE key = 'sync_cursor'";

class PendingAndReset : public ::testing::Test {
 protected:
  fakes::FakeSyncService fake;
  testing::TempDir dir;
  Runtime runtime{2};
  // Declared last because it is built from the three members above, and members are constructed in
  // declaration order and destroyed in reverse.
  Device device{fake, runtime, dir / "vespra.db"};
};

TEST_F(PendingAndReset, CountsDirtyRowsTombstonesAndUnsyncedVersions) {
  for (int i = 0; i < 3; ++i) add_prompt(device, uuid(i), "T", "x");
  add_folder(device, uuid(10), "F");
  test::in_bulk(device, [](sql::Connection& c) {
    // Written straight into the table with no prompt or folder behind them, so these two count on
    // their own.
    c.execute("INSERT INTO sync_tombstones VALUES ('prompt', ?, '2025-01-01'), ('folder', ?, '2025-01-01')",
              Json{uuid(20), uuid(21)});
  });
  for (int i = 0; i < 4; ++i) add_version(device, uuid(30 + i), uuid(0), "old");
  // 3 prompts + 1 folder + 2 tombstones + 4 versions = 10.
  EXPECT_EQ(device.pending(), 10);
  // The query as written.
  EXPECT_EQ(kPendingQuery,
            "SELECT (SELECT COUNT(*) FROM prompts WHERE synced_rev <> rev) + (SELECT COUNT(*) FROM folders WHERE "
            "synced_rev <> rev)\n              + (SELECT COUNT(*) FROM sync_tombstones)\n              + (SELECT "
            "COUNT(*) FROM prompt_versions WHERE synced = 0)");
}

TEST_F(PendingAndReset, AResetMakesEverythingPendingAndKeepsDeletions) {
  add_folder(device, uuid(1), "A");
  add_folder(device, uuid(2), "B", uuid(1));
  for (int i = 0; i < 5; ++i) add_prompt(device, uuid(10 + i), "T", "text " + std::to_string(i), uuid(1));
  for (int i = 0; i < 7; ++i) add_version(device, uuid(20 + i), uuid(10), "old " + std::to_string(i));
  add_prompt(device, uuid(40), "Gone", "soon deleted");
  ASSERT_TRUE(device.sync());
  // A zero here means the count after the reset comes only from the reset, the later deletion and
  // the one new prompt.
  EXPECT_EQ(device.pending(), 0);
  // Deleted after the push, signed out before the next pass.
  device.exec("DELETE FROM prompts WHERE id = ?", Json{uuid(40)});
  add_prompt(device, uuid(41), "Never synced", "x");  // its synced_rev is 0 already
  const OrderedJson stamps = device.select("SELECT id, rev, modified_at FROM prompts ORDER BY id");
  // Without a stored cursor at this point, the null check after the reset would prove nothing.
  ASSERT_NE(device.value(kCursor), nullptr);

  ASSERT_TRUE(device.reset());
  // 6 prompts, 2 folders, 7 versions, and the deletion not yet sent.
  EXPECT_EQ(device.pending(), 16);
  // The test never inserts this tombstone itself: the DELETE above left it behind, and the reset
  // must not clear it along with the sync marks.
  EXPECT_EQ(device.value("SELECT COUNT(*) FROM sync_tombstones WHERE id = ?", Json{uuid(40)}), 1);
  EXPECT_EQ(device.value(kCursor), nullptr);
  // No trigger woke: revs and change times are as they were.
  EXPECT_EQ(device.select("SELECT id, rev, modified_at FROM prompts ORDER BY id"), stamps);

  // The next pass sends the deletion, so the pull does not bring the prompt back.
  auto after = device.sync();
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(device.value("SELECT COUNT(*) FROM prompts WHERE id = ?", Json{uuid(40)}), 0);
  // The check works both ways: prompt 40 must carry a deletion time, and no other prompt may.
  const Json library = fake.library();  // the loop reads into it: it must outlive the loop
  for (const Json& p : library["prompts"])
    EXPECT_EQ(p["deletedAt"].is_string(), p["id"] == uuid(40)) << p["id"];
  EXPECT_EQ(after->pending, 0);
}

TEST_F(PendingAndReset, FreshlyResetLibraryOf5Prompts2FoldersAnd7Versions) {
  add_folder(device, uuid(1), "A");
  add_folder(device, uuid(2), "B");
  for (int i = 0; i < 5; ++i) add_prompt(device, uuid(10 + i), "T", "x");
  for (int i = 0; i < 7; ++i) add_version(device, uuid(20 + i), uuid(10), "old");
  ASSERT_TRUE(device.sync());
  ASSERT_TRUE(device.reset());
  // 5 + 2 + 7, with no deletion outstanding this time.
  EXPECT_EQ(device.pending(), 14);
}

TEST_F(PendingAndReset, AResetDuringAPassWaitsAndDeletesTheCursorItStored) {
  fake.script("pull", Json::array({{{"hold", true}}}));
  auto pass = std::async(std::launch::async, [&] { return device.sync(); });
  // The reset may start only once the pass is stuck inside its pull; started earlier, it could
  // finish first and the wait below would not time out.
  test::wait_for_requests(fake, "pull", 1);
  auto reset = std::async(std::launch::async, [&] { return device.reset(); });
  EXPECT_EQ(reset.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Pending is counted meanwhile, without a lock.
  EXPECT_EQ(device.pending(), 0);
  // Must come before any statement that can leave the test: a future from std::async blocks in its
  // destructor, so a held pass would hang the run. It also comes after the pending count, which
  // would never return if it waited for the pass.
  fake.release();
  ASSERT_TRUE(pass.get());
  ASSERT_TRUE(reset.get());
  // A finished pass leaves a cursor, as the first reset test shows, so null means the reset ran
  // after the pass had stored it.
  EXPECT_EQ(device.value(kCursor), nullptr);
}

}  // namespace
}  // namespace vespra::sync
