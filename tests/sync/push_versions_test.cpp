/*
 * Runs push_versions against a fake sync service and checks which prompt versions leave the
 * device, in what order and batch size, and what the synced column holds afterwards. The tests
 * fill prompt_versions, call push(), and then look at the requests the fake recorded, the counts
 * in SyncSummary and the rows still at synced = 0. Recorded requests pile up in the fake, so a
 * test that pushes twice clears them in between.
 */
#include "sync/push_versions.h"

#include <gtest/gtest.h>

#include "sync_test_support.h"

namespace vespra::sync {
namespace {

using test::Device;
using test::in_bulk;
using test::uuid;

class PushVersions : public ::testing::Test {
 protected:
  // Returns the summary next to the result instead of inside it, so a test can still read the
  // counts when the push fails: after an HTTP 500 on the second batch, pushed is 500.
  std::pair<std::expected<void, std::string>, SyncSummary> push() {
    SyncSummary summary;
    auto result = device.run<std::expected<void, std::string>>(
        [&] { return push_versions(*device.pool, *device.auth, summary); });
    return {result, summary};
  }
  // `count` versions of one prompt, the i-th created i milliseconds after the first.
  void versions(int count, int first = 100, const std::string& content = "old text") {
    // The index i is used for both the id and the time, so id order and creation order agree. With
    // the default first = 100, a count of 1,200 gives uuid(100) to uuid(1299), the last one
    // created at 00:00:01.299.
    in_bulk(device, [=](sql::Connection& c) {
      for (int i = first; i < first + count; ++i)
        c.execute("INSERT INTO prompt_versions (id, prompt_id, content, created_at) VALUES (?, ?, ?, ?)",
                  Json{uuid(i), uuid(1), content, fmt::format("2025-01-01T00:{:02}:{:02}.{:03}Z", i / 60'000 % 60, i / 1000 % 60, i % 1000)});
    });
  }
  std::int64_t unsynced() { return device.value("SELECT COUNT(*) FROM prompt_versions WHERE synced = 0").get<std::int64_t>(); }

  fakes::FakeSyncService fake;
  testing::TempDir dir;
  Runtime runtime{2};
  // Declared last because it is built from fake, runtime and dir, and so that it is destroyed
  // before them.
  Device device{fake, runtime, dir / "vespra.db"};
  void SetUp() override { test::add_prompt(device, uuid(1), "T", "now"); }
};

TEST_F(PushVersions, BatchesOf500InOrder) {
  versions(1'200);
  auto [result, summary] = push();
  ASSERT_TRUE(result) << result.error();
  // The third number is the count of versions in a push: 1,200 splits into 500, 500 and a last
  // batch of 200.
  EXPECT_EQ(test::pushes_carried(fake), (std::vector<test::Carried>{{0, 0, 500, 0}, {0, 0, 500, 0}, {0, 0, 200, 0}}));
  EXPECT_EQ(summary.pushed, 1'200u);
  EXPECT_EQ(unsynced(), 0);
  const auto sent = test::pushed_ids(fake, "versions");
  EXPECT_EQ(sent.front(), uuid(100));
  EXPECT_EQ(sent.back(), uuid(1'299));
  // Nothing left: nothing sent.
  fake.clear_requests();
  EXPECT_TRUE(push().first);
  EXPECT_TRUE(fake.requests("push").empty());
}

TEST_F(PushVersions, VersionsThatCanNeverBeSentAreMarkedUncounted) {
  test::add_prompt(device, "imported01", "T", "x");
  in_bulk(device, [](sql::Connection& c) {
    const char* insert = "INSERT INTO prompt_versions (id, prompt_id, content, created_at) VALUES (?, ?, ?, ?)";
    // One character over the limit: 1,000,001 is not sent, while the next row with exactly
    // 1,000,000 is. The other two rows fail on an id that is not UUID text, one on its prompt's
    // and one on its own.
    c.execute(insert, Json{uuid(10), uuid(1), std::string(1'000'001, 'a'), "2025-01-01T00:00:00.001Z"});
    c.execute(insert, Json{uuid(11), uuid(1), std::string(1'000'000, 'a'), "2025-01-01T00:00:00.002Z"});
    c.execute(insert, Json{uuid(12), "imported01", "text", "2025-01-01T00:00:00.003Z"});
    c.execute(insert, Json{"version-x", uuid(1), "text", "2025-01-01T00:00:00.004Z"});
  });
  auto [result, summary] = push();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(test::pushed_ids(fake, "versions"), std::vector<std::string>{uuid(11)});
  EXPECT_EQ(summary.pushed, 1u);
  EXPECT_EQ(summary.too_large, 0u);
  // The three unsendable rows are marked synced as well, otherwise they would be picked up again
  // by every later push. They appear in neither pushed nor too_large.
  EXPECT_EQ(unsynced(), 0);
}

TEST_F(PushVersions, ARefusedVersionStaysUnsyncedAndGoesAgain) {
  versions(3);
  // versions(3) makes 100, 101 and 102, so the refused one sits in the middle and its neighbours
  // must still be marked as sent.
  fake.reject_once({uuid(101)});
  auto [result, summary] = push();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(summary.pushed, 2u);
  EXPECT_EQ(device.select("SELECT id FROM prompt_versions WHERE synced = 0"),
            OrderedJson::parse(R"([{"id":")" + uuid(101) + "\"}]"));
  fake.clear_requests();
  auto again = push();
  EXPECT_EQ(again.second.pushed, 1u);
  EXPECT_EQ(test::pushed_ids(fake, "versions"), std::vector<std::string>{uuid(101)});
  EXPECT_EQ(fake.library()["versions"].size(), 3u);
}

TEST_F(PushVersions, AFailedSecondOfThreeBatchesKeepsTheFirst) {
  versions(1'200);
  // The answers are used up one per push: the empty object lets the first batch through normally
  // and the second batch gets the 500.
  fake.script("push", Json::array({Json::object(), {{"status", 500}}}));
  auto [result, summary] = push();
  EXPECT_EQ(result, std::unexpected(std::string("Sync error (HTTP 500)")));
  EXPECT_EQ(summary.pushed, 500u);
  // 1,200 less the 500 of the first batch. Marking happens batch by batch, so the failure costs
  // neither the first batch's marks nor its count.
  EXPECT_EQ(unsynced(), 700);
  EXPECT_EQ(device.value("SELECT COUNT(*) FROM prompt_versions WHERE synced = 1 AND id <= ?", Json{uuid(599)}), 500);
}

}  // namespace
}  // namespace vespra::sync
