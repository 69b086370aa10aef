/*
 * Runs push_changes by itself against a fake service and compares what the requests carried, what
 * the summary counted and what is still waiting in the database. A prompt or folder waits while
 * its synced_rev differs from its rev, and a tombstone waits for as long as its row exists. The
 * fake can refuse chosen ids once, answer with a status or hold a reply, which lets a test change
 * a row while its batch is on the way.
 */
#include "sync/push.h"

#include <gtest/gtest.h>

#include <future>

#include "sync_test_support.h"

namespace vespra::sync {
namespace {

using test::add_prompt;
using test::Carried;
using test::Device;
using test::in_bulk;
using test::pushes_carried;
using test::uuid;

// Both are returned because the summary still matters when the push fails: batches accepted before
// the error stay counted in it.
struct Pushed {
  std::expected<void, std::string> result;
  SyncSummary summary;
};

Pushed push(Device& d) {
  SyncSummary summary;
  auto result = d.run<std::expected<void, std::string>>([&] { return push_changes(*d.pool, *d.auth, summary); });
  return {result, summary};
}

// Ids run from first to first + count - 1, so callers pick ranges that do not overlap. No revision
// is set, yet the rows start out dirty.
void folders(sql::Connection& c, int count, int first = 0) {
  for (int i = first; i < first + count; ++i)
    c.execute("INSERT INTO folders (id, name, created_at) VALUES (?, ?, '2025-01-01T00:00:00.000Z')",
              Json{uuid(i), "F" + std::to_string(i)});
}
void prompts(sql::Connection& c, int count, int first = 0, const std::string& content = "text") {
  for (int i = first; i < first + count; ++i)
    c.execute("INSERT INTO prompts (id, title, content, created_at, updated_at) VALUES (?, 'T', ?, "
              "'2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z')",
              Json{uuid(i), content});
}
void tombstones(sql::Connection& c, int count, int first = 0) {
  // The index becomes the deletion time, milliseconds first and then seconds: i = 10,699 gives
  // 00:00:10.699. Times stay distinct and rising for 60,000 consecutive rows starting at 0.
  for (int i = first; i < first + count; ++i)
    c.execute("INSERT INTO sync_tombstones (kind, id, deleted_at) VALUES ('prompt', ?, ?)",
              Json{uuid(i), fmt::format("2025-01-02T00:00:{:02}.{:03}Z", i / 1000 % 60, i % 1000)});
}

class Push : public ::testing::Test {
 protected:
  std::int64_t count(const std::string& sql) { return device.value(sql).get<std::int64_t>(); }

  fakes::FakeSyncService fake;
  testing::TempDir dir;
  Runtime runtime{2};
  Device device{fake, runtime, dir / "vespra.db"};
};

TEST(PushBatches, RequestsOfBoundedSize) {
  struct Case {
    const char* name;
    std::function<void(sql::Connection&)> rows;
    std::vector<Carried> requests;  // {folders, prompts, versions, deleted}
    // pushed counts folders, prompts and tombstones together; a prompt over the size limit counts
    // in too_large instead.
    std::uint64_t pushed, too_large;
    std::int64_t dirty_prompts_after;
  };
  const Case cases[] = {
      {"nothing dirty: no request", [](sql::Connection&) {}, {}, 0, 0, 0},
      {"2,500 folders and 700 tombstones",
       [](sql::Connection& c) {
         // Folders go out 1,000 to a request, while all 700 tombstones travel with the first one:
         // 2,500 + 700 = 3,200 pushed in three requests.
         folders(c, 2'500);
         tombstones(c, 700, 10'000);
       },
       {{1000, 0, 0, 700}, {1000, 0, 0, 0}, {500, 0, 0, 0}},
       3'200,
       0,
       0},
      {"1,200 small prompts", [](sql::Connection& c) { prompts(c, 1'200); },
       {{0, 500, 0, 0}, {0, 500, 0, 0}, {0, 200, 0, 0}},
       1'200,
       0,
       0},
      {"1,000,000, 700,000 and 500,000 three-byte characters",
       [](sql::Connection& c) {
         // Size splits this batch, not row count, since three prompts are far below the 500 a
         // request can carry. The first two make 3,000,000 + 2,100,000 = 5,100,000 bytes of text
         // and share a request; the third would bring it to 6,600,000 and goes alone. The rising
         // modified_at values give the rows a definite order by change time.
         prompts(c, 1, 0, test::three_byte_text(1'000'000));
         c.execute("UPDATE prompts SET modified_at = '2025-01-01T00:00:00.001Z' WHERE id = ?", Json{uuid(0)});
         prompts(c, 1, 1, test::three_byte_text(700'000));
         c.execute("UPDATE prompts SET modified_at = '2025-01-01T00:00:00.002Z' WHERE id = ?", Json{uuid(1)});
         prompts(c, 1, 2, test::three_byte_text(500'000));
         c.execute("UPDATE prompts SET modified_at = '2025-01-01T00:00:00.003Z' WHERE id = ?", Json{uuid(2)});
       },
       {{0, 2, 0, 0}, {0, 1, 0, 0}},
       3,
       0,
       0},
      {"exactly 1,000,000 characters are sent, 1,000,001 stay",
       [](sql::Connection& c) {
         // The limit for one prompt is in characters, not bytes: 900,000 three-byte characters are
         // 2,700,000 bytes and still go, while 1,000,001 single-byte ones do not. The oversized
         // prompt stays dirty and does not fail the push.
         prompts(c, 1, 0, std::string(1'000'000, 'a'));
         prompts(c, 1, 1, std::string(1'000'001, 'a'));
         prompts(c, 1, 2, test::three_byte_text(900'000));
       },
       {{0, 2, 0, 0}},
       2,
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own service and database, because the request list and the row counts
    // below cover everything since they were created.
    fakes::FakeSyncService fake;
    testing::TempDir dir;
    Runtime runtime{2};
    Device d(fake, runtime, dir / "vespra.db");
    in_bulk(d, c.rows);
    auto [result, summary] = push(d);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(pushes_carried(fake), c.requests);
    EXPECT_EQ(summary.pushed, c.pushed);
    EXPECT_EQ(summary.too_large, c.too_large);
    EXPECT_EQ(d.value("SELECT COUNT(*) FROM prompts WHERE synced_rev <> rev"), c.dirty_prompts_after);
    EXPECT_EQ(d.value("SELECT COUNT(*) FROM folders WHERE synced_rev <> rev"), 0);
    EXPECT_EQ(d.value("SELECT COUNT(*) FROM sync_tombstones"), 0);
    EXPECT_EQ(fake.problems(), Json::array());
  }
}

TEST_F(Push, OneRejectedIdOfTenStaysDirty) {
  in_bulk(device, [](sql::Connection& c) { prompts(c, 10); });
  // The refusal applies once, so the second push of the same id is accepted. A refused id is not
  // an error: the push succeeds and the other nine rows are marked synced.
  fake.reject_once({uuid(4)});
  auto [result, summary] = push(device);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(summary.pushed, 9u);
  EXPECT_EQ(device.select("SELECT id FROM prompts WHERE synced_rev <> rev"), OrderedJson::parse(R"([{"id":")" + uuid(4) + "\"}]"));
  // The next pass sends it again, and only it.
  fake.clear_requests();
  // The request list was cleared first, so the ids checked below come from this push alone.
  auto again = push(device);
  EXPECT_EQ(again.summary.pushed, 1u);
  EXPECT_EQ(test::pushed_ids(fake, "prompts"), std::vector<std::string>{uuid(4)});
}

TEST_F(Push, ARefusedDeletionIsKeptAndSentAgain) {
  in_bulk(device, [](sql::Connection& c) { tombstones(c, 3); });
  fake.reject_once({uuid(1)});
  auto [result, summary] = push(device);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(summary.pushed, 2u);
  EXPECT_EQ(device.select("SELECT id FROM sync_tombstones"), OrderedJson::parse(R"([{"id":")" + uuid(1) + "\"}]"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_tombstones"), 1);

  fake.clear_requests();
  auto again = push(device);
  EXPECT_EQ(again.summary.pushed, 1u);
  EXPECT_EQ(test::pushed_ids(fake, "deleted"), std::vector<std::string>{uuid(1)});
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_tombstones"), 0);
  // The fake never received this prompt, only its deletion, and still lists an entry with a
  // deletion time.
  EXPECT_TRUE(fake.library()["prompts"][1]["deletedAt"].is_string());
}

TEST_F(Push, A429OnTheSecondPromptBatchKeepsWhatWentBefore) {
  in_bulk(device, [](sql::Connection& c) {
    folders(c, 2);
    tombstones(c, 1, 100);
    prompts(c, 600, 1'000);
  });
  // The two empty objects let the first two requests through as usual. Request 1 carries the
  // folders and the tombstone, request 2 the first 500 prompts, and request 3 the last 100, which
  // meets the 429.
  fake.script("push", Json::array({Json::object(), Json::object(), {{"status", 429}}}));
  auto [result, summary] = push(device);
  EXPECT_EQ(result, std::unexpected(std::string("Syncing too often. Vespra will try again in a minute.")));
  // 2 folders + 1 tombstone + 500 prompts. Each accepted batch is marked before the next is sent,
  // so the error leaves only the last 100 prompts dirty.
  EXPECT_EQ(summary.pushed, 503u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE synced_rev <> rev"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_tombstones"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM prompts WHERE synced_rev <> rev"), 100);
}

TEST_F(Push, ARowEditedWhileItsBatchIsOnTheWayStaysDirty) {
  add_prompt(device, uuid(1), "T", "first");
  fake.script("push", Json::array({{{"hold", true}}}));
  // Declared before the future, because the other thread writes to it by reference and the
  // future's destructor waits for that thread.
  SyncSummary summary;
  auto finished = std::async(std::launch::async, [&] {
    return device.run<std::expected<void, std::string>>(
        [&] { return push_changes(*device.pool, *device.auth, summary); });
  });
  test::wait_for_requests(fake, "push", 1);
  // The request already holds the text at rev 2, and this edit raises the row to rev 3. If the
  // push marked the row with its current rev instead of the one it sent, 'second' would look
  // synced and never go out.
  device.exec("UPDATE prompts SET content = 'second' WHERE id = ?", Json{uuid(1)});
  fake.release();
  ASSERT_TRUE(finished.get());
  const OrderedJson row = device.select("SELECT rev, synced_rev FROM prompts")[0];
  EXPECT_EQ(row["rev"], 3);
  EXPECT_EQ(row["synced_rev"], 2);  // the pushed rev, below the edit's
  EXPECT_EQ(count("SELECT COUNT(*) FROM prompts WHERE synced_rev <> rev"), 1);
}

TEST_F(Push, RowsThatCanNeverBePushedLeaveThePendingSet) {
  add_prompt(device, "imported01", "T", "x");
  test::add_folder(device, "folder-one", "F");
  in_bulk(device, [](sql::Connection& c) {
    // Two separate reasons to drop a tombstone: this one has an id that is not a UUID, the next a
    // valid id but a kind that is not pushed.
    c.execute("INSERT INTO sync_tombstones VALUES ('prompt', 'not-a-uuid', '2025-01-01T00:00:00.000Z')");
    c.execute("INSERT INTO sync_tombstones VALUES ('batch', ?, '2025-01-01T00:00:00.000Z')", Json{uuid(9)});
  });
  auto [result, summary] = push(device);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(summary.pushed, 0u);
  EXPECT_TRUE(fake.requests("push").empty());
  // Marked as synced without a request, and still at rev 2, so the marking itself does not count
  // as an edit. Left dirty, such rows would keep the pending count above zero for good.
  EXPECT_EQ(count("SELECT COUNT(*) FROM prompts WHERE synced_rev = rev AND rev = 2"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE synced_rev = rev AND rev = 2"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_tombstones"), 0);
}

TEST_F(Push, ATombstoneDeletedAgainMeanwhileStays) {
  in_bulk(device, [](sql::Connection& c) { tombstones(c, 1); });
  fake.script("push", Json::array({{{"hold", true}}}));
  SyncSummary summary;
  auto finished = std::async(std::launch::async, [&] {
    return device.run<std::expected<void, std::string>>(
        [&] { return push_changes(*device.pool, *device.auth, summary); });
  });
  test::wait_for_requests(fake, "push", 1);
  // The request on the way carries the old deletion time. The row survives the reply because its
  // time no longer matches the one sent, so the newer deletion still goes out in a later push.
  device.exec("UPDATE sync_tombstones SET deleted_at = '2030-01-01T00:00:00.000Z'");
  fake.release();
  ASSERT_TRUE(finished.get());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_tombstones"), 1);
  EXPECT_EQ(summary.pushed, 1u);  // the statement ran: counted as the Part counts
}

}  // namespace
}  // namespace vespra::sync
