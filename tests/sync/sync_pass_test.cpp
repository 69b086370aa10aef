/*
 * Drives whole sync passes of a device against a fake service and checks where the pull starts,
 * when it stops, what survives a failure and how conflicts end. Scripted pull answers steer the
 * paging tests, while the last test lets two devices exchange real changes. The stored cursor
 * links one pass to the next: a pass reads it from settings, asks for changes after it, and
 * replaces it once the pull has succeeded.
 */
#include "sync/sync_pass.h"

#include <gtest/gtest.h>

#include <future>

#include "sync_test_support.h"

namespace vespra::sync {
namespace {

using test::add_prompt;
using test::Device;
using test::uuid;
using namespace std::chrono_literals;

constexpr const char* kCursor = "SELECT value FROM settings WHERE key = 'sync_cursor'";

TEST(ParseCursor, SignedDecimalOrZero) {
  struct Case {
    std::optional<std::string> stored;
    std::int64_t cursor;
  };
  // The whole text must be one optional sign followed by ASCII digits that fit in 64 bits;
  // otherwise the result is 0. One past the maximum gives 0 and is not clamped, while the minimum
  // is still accepted. The last case is a digit from another script, which does not count.
  const Case cases[] = {
      {std::nullopt, 0}, {"", 0},  {"12", 12}, {"-5", -5}, {"+7", 7}, {" 5", 0},  {"5 ", 0},
      {"12abc", 0},      {"+", 0}, {"-", 0},   {"+-5", 0}, {"--5", 0}, {"1.0", 0}, {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0}, {"-9223372036854775808", INT64_MIN}, {"\u0661", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_cursor(c.stored), c.cursor) << c.stored.value_or("<none>");
}

class SyncPass : public ::testing::Test {
 protected:
  // Returns the full request targets in the order they were sent, so one comparison covers the
  // number of pulls and the cursor each asked for.
  std::vector<std::string> pull_targets() {
    std::vector<std::string> out;
    for (const Json& r : fake.requests("pull")) out.push_back(r["target"]);
    return out;
  }
  // Bodies are sent exactly as given with status 200. Scripted answers queue up, so a later
  // fake.script call on the same route adds its answers after these pages.
  void script_pages(const std::vector<std::string>& bodies) {
    Json answers = Json::array();
    for (const std::string& b : bodies) answers.push_back({{"status", 200}, {"body", b}});
    fake.script("pull", answers);
  }

  fakes::FakeSyncService fake;
  testing::TempDir dir;
  Runtime runtime{2};
  Device device{fake, runtime, dir / "vespra.db"};
};

TEST_F(SyncPass, TheStoredCursorIsWhereThePullBegins) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "0"}, {"-5", "-5"}, {"+7", "7"}, {" 5", "0"}, {"12abc", "0"}, {"+", "0"}, {"99999999999999999999", "0"}};
  // One device serves all cases, so the cursor row and the recorded requests are reset each time.
  // The request carries the parsed number and not the stored text: "+7" asks for 7, and twenty
  // nines overflow and ask for 0.
  for (const auto& [stored, asked] : cases) {
    SCOPED_TRACE(stored.value_or("<none>"));
    device.exec("DELETE FROM settings WHERE key = 'sync_cursor'");
    if (stored) device.exec("INSERT INTO settings (key, value) VALUES ('sync_cursor', ?)", Json{*stored});
    fake.clear_requests();
    script_pages({R"({"cursor":3,"hasMore":false})"});
    auto summary = device.sync();
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(pull_targets(), std::vector<std::string>{"/api/sync/pull?cursor=" + asked});
    EXPECT_EQ(device.value(kCursor), "3");
  }
}

TEST_F(SyncPass, PagesFollowTheCursorUntilNoMore) {
  // The first page's cursor, 10, becomes the start of the second request. The second page says
  // there is no more, so its 20 is what gets stored.
  script_pages({R"({"cursor":10,"hasMore":true})", R"({"cursor":20,"hasMore":false})"});
  auto summary = device.sync();
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(pull_targets(), (std::vector<std::string>{"/api/sync/pull?cursor=0", "/api/sync/pull?cursor=10"}));
  EXPECT_EQ(device.value(kCursor), "20");
  EXPECT_EQ(dump_json(to_json(*summary)), R"({"pushed":0,"pulled":0,"conflicts":0,"tooLarge":0,"pending":0})");
}

TEST_F(SyncPass, APullThatAlwaysSaysMoreStopsAtTenThousandRequests) {
  fake.set("alwaysMore", true);
  // Ten thousand requests need more than the usual waiting time, hence the explicit 120 seconds.
  // Reaching the limit ends the pass as a success, with the cursor saved.
  auto summary = device.sync(120s);
  ASSERT_TRUE(summary) << summary.error();
  // Switched off before the second sync, which would otherwise run to the limit again instead of
  // ending after one request.
  fake.set("alwaysMore", false);
  EXPECT_EQ(fake.requests("pull").size(), kMaxPullRequests);
  EXPECT_EQ(device.value(kCursor), "10000");
  // The next pass goes on from there.
  fake.clear_requests();
  ASSERT_TRUE(device.sync());
  EXPECT_EQ(pull_targets(), std::vector<std::string>{"/api/sync/pull?cursor=10000"});
}

TEST_F(SyncPass, A429OnTheFifthPullAppliesNothingAndKeepsTheCursor) {
  add_prompt(device, uuid(1), "Mine", "local");
  device.exec("INSERT INTO settings (key, value) VALUES ('sync_cursor', '4')");
  std::vector<std::string> pages;
  // Page i carries cursor 4 + i and one prompt, so the four good pages run from cursor 5 with
  // uuid(101) to cursor 8 with uuid(104). The braces are doubled because fmt reads single ones as
  // placeholders.
  for (int i = 1; i <= 4; ++i)
    pages.push_back(fmt::format(
        R"({{"cursor":{},"hasMore":true,"prompts":[{{"id":"{}","title":"T","content":"c","description":"",)"
        R"("isFavorite":false,"useCount":0,"createdAt":"2025-01-01","updatedAt":"2025-01-01","modifiedAt":"2025-01-01"}}]}})",
        4 + i, uuid(100 + i)));
  script_pages(pages);
  fake.script("pull", Json::array({{{"status", 429}}}));
  auto summary = device.sync();
  EXPECT_EQ(summary, std::unexpected(std::string("Syncing too often. Vespra will try again in a minute.")));
  EXPECT_EQ(fake.requests("pull").size(), 5u);
  EXPECT_EQ(device.value(kCursor), "4");
  // Only the local prompt is there: the four pages received before the 429 were not written, just
  // as the cursor did not move to 8. The next pass can therefore ask for the same changes again.
  EXPECT_EQ(device.value("SELECT COUNT(*) FROM prompts"), 1);
  // The push before it stays.
  EXPECT_EQ(device.value("SELECT synced_rev = rev FROM prompts"), 1);
}

TEST_F(SyncPass, AClosedLibraryFailsBeforeAnyRequest) {
  device.library_open = false;
  EXPECT_EQ(device.sync(), std::unexpected(std::string("The library isn't open yet.")));
  EXPECT_EQ(device.reset(), std::unexpected(std::string("The library isn't open yet.")));
  EXPECT_EQ(fake.requests(), Json::array());
}

TEST_F(SyncPass, TwoPassesAtOnceRunOneAfterTheOther) {
  // Keeps the first pull unanswered until release(), which holds the first pass in the middle of
  // its work.
  fake.script("pull", Json::array({{{"hold", true}}}));
  auto first = std::async(std::launch::async, [&] { return device.sync(); });
  // Makes sure the first pass is already in its pull. Without this wait, the second could start
  // first and the request count below would mean nothing.
  test::wait_for_requests(fake, "pull", 1);
  auto second = std::async(std::launch::async, [&] { return device.sync(); });
  // The second waits for the lock: it sends nothing while the first is held.
  EXPECT_EQ(second.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(fake.requests().size(), 2u);  // the first pass's renewal and pull
  fake.release();
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(second.get());
  const Json pulls = fake.requests("pull");
  ASSERT_EQ(pulls.size(), 2u);
  // The second pull was sent after the first had been answered, which shows that the passes did
  // not overlap.
  EXPECT_GT(pulls[1]["at"].get<double>(), pulls[0]["answeredAt"].get<double>());
}

TEST_F(SyncPass, TwoDevicesMeetAndAConflictIsKeptAndSentInTheSamePass) {
  testing::TempDir other_dir;
  // Shares the service and the runtime but has its own database in its own directory, like a
  // second computer on the same account.
  Device other(fake, runtime, other_dir / "vespra.db");
  test::add_folder(device, uuid(1), "Shared");
  add_prompt(device, uuid(2), "Plan", "first text", uuid(1));
  auto first = device.sync();
  ASSERT_TRUE(first) << first.error();
  // Pushed, and its own push comes back in its pull.
  EXPECT_EQ(dump_json(to_json(*first)), R"({"pushed":2,"pulled":2,"conflicts":0,"tooLarge":0,"pending":0})");

  auto got = other.sync();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->pulled, 2u);
  EXPECT_EQ(other.value("SELECT content FROM prompts WHERE folder_id = ?", Json{uuid(1)}), "first text");

  // Both edit; the later edit wins where it lands, and the losing text is kept and sent.
  other.exec("UPDATE prompts SET content = 'other text' WHERE id = ?", Json{uuid(2)});
  ASSERT_TRUE(other.sync());
  device.exec("UPDATE prompts SET content = 'losing text' WHERE id = ?", Json{uuid(2)});
  // Comes after the edit, so that 2020 is the time which stands when the pass compares the two
  // edits. This device then loses although it wrote last.
  device.exec("UPDATE prompts SET modified_at = '2020-01-01T00:00:00.000Z' WHERE id = ?", Json{uuid(2)});
  fake.clear_requests();
  auto lost = device.sync();
  ASSERT_TRUE(lost) << lost.error();
  EXPECT_EQ(lost->conflicts, 1u);
  EXPECT_EQ(device.value("SELECT content FROM prompts WHERE id = ?", Json{uuid(2)}), "other text");
  // The version comes into being when the pull finds the conflict, so being marked synced already
  // means that versions are also sent after the pull, within the same pass.
  EXPECT_EQ(device.value("SELECT synced FROM prompt_versions WHERE content = 'losing text'"), 1);
  EXPECT_EQ(test::pushed_ids(fake, "versions").size(), 1u);
  EXPECT_EQ(lost->pending, 0);
  EXPECT_EQ(fake.problems(), Json::array());
}

}  // namespace
}  // namespace vespra::sync
