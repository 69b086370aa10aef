/*
 * Applies pulled pages of folders, prompts and versions to a local library and compares what is
 * stored with what sync should leave. A table of cases holds the pages, the expected counts and
 * the checks; one loop gives each case a fresh database, fills it with the fixture, applies the
 * pages with a cursor of its own, then runs the case's checks and some that hold for all cases. A
 * second test makes one statement fail and shows that neither the rows nor the cursor moved. Most
 * outcomes rest on two things: whether a row has unpushed edits, and how its change time compares
 * with the remote one.
 */
#include "sync/apply.h"

#include <gtest/gtest.h>

#include "sync_test_support.h"

namespace vespra::sync {
namespace {

using test::Device;
using test::uuid;

// The time pulled entries carry unless a case gives another. Fixture rows and tombstones are
// placed before, at or after it to decide who wins.
constexpr const char* kT = "2025-03-01T10:00:00.000Z";
constexpr const char* kCursor = "SELECT value FROM settings WHERE key = 'sync_cursor'";

// Ids of the fixture library.
const std::string kAlpha = uuid(1), kBeta = uuid(2);
const std::string kClean = uuid(11), kDirtyLater = uuid(12), kDirtyNoTime = uuid(13), kInBeta = uuid(14),
                  kManyVersions = uuid(15), kLongTexts = uuid(16), kDirtyInAlpha = uuid(17);
const std::string kTombLater = uuid(21), kTombEarlier = uuid(22), kTombEqual = uuid(23);

// A library as sync left it: clean rows, rows with unpushed edits, local deletions.
void fixture(sql::Connection& c) {
  // The last two values tell clean from dirty: rev 1 with synced_rev 1 has nothing to push, rev 2
  // with synced_rev 1 has an unpushed edit.
  const char* folder =
      "INSERT INTO folders (id, name, parent_id, created_at, modified_at, rev, synced_rev) VALUES (?, ?, ?, ?, ?, ?, ?)";
  c.execute(folder, Json{kAlpha, "Alpha", nullptr, "2025-01-01T00:00:00.000Z", kT, 1, 1});
  // Beta lies inside Alpha, so deleting Alpha has a subfolder to move as well as prompts.
  c.execute(folder, Json{kBeta, "Beta", kAlpha, "2025-01-01T00:00:00.000Z", kT, 1, 1});
  // The fixed updated_at of 2025-02-01 matters: when a pull replaces the text, the version that
  // keeps the old text is expected to carry it as its created_at.
  const char* prompt =
      "INSERT INTO prompts (id, title, content, description, folder_id, tags_json, created_at, updated_at, "
      "modified_at, rev, synced_rev) VALUES (?, 'Title', ?, '', ?, '[]', '2025-01-01T00:00:00.000Z', "
      "'2025-02-01T00:00:00.000Z', ?, ?, ?)";
  c.execute(prompt, Json{kClean, "one", kAlpha, kT, 1, 1});
  c.execute(prompt, Json{kDirtyLater, "two", nullptr, "2025-03-01T10:00:00.001Z", 2, 1});
  c.execute(prompt, Json{kDirtyNoTime, "three", nullptr, kT, 2, 1});
  // A NULL change time (an insert without one would wake the trigger; clearing it does not).
  c.execute("UPDATE prompts SET modified_at = NULL WHERE id = ?", Json{kDirtyNoTime});
  c.execute(prompt, Json{kInBeta, "four", kBeta, kT, 1, 1});
  c.execute(prompt, Json{kManyVersions, "five", nullptr, kT, 1, 1});
  // Five seconds after kT, so a remote delete stamped kT is older than this edit.
  c.execute(prompt, Json{kDirtyInAlpha, "seven", kAlpha, "2025-03-01T10:00:05.000Z", 2, 1});
  // A title of 600 and a description of 4100 characters, longer than the 500 and 4000 that come
  // back in the echo case below, and a tag with spaces around it that comes back trimmed.
  c.execute(
      "INSERT INTO prompts (id, title, content, description, tags_json, created_at, updated_at, modified_at, rev, "
      "synced_rev) VALUES (?, ?, 'six', ?, ?, '2025-01-01T00:00:00.000Z', '2025-02-01T00:00:00.000Z', ?, 1, 1)",
      Json{kLongTexts, std::string(600, 'T'), std::string(4'100, 'd'), R"([" x ","y"])", kT});
  // Times run from .000 to .034 and ids from uuid(1'000) to uuid(1'034), so a case can tell which
  // versions were dropped. They are marked synced and thus stay out of unsynced_versions.
  for (int i = 0; i < 35; ++i)
    c.execute("INSERT INTO prompt_versions (id, prompt_id, content, created_at, synced) VALUES (?, ?, ?, ?, 1)",
              Json{uuid(1'000 + i), kManyVersions, "v" + std::to_string(i), fmt::format("2024-01-01T00:00:00.{:03}Z", i)});
  // Ten seconds after kT, ten seconds before it, and exactly at it.
  const char* tomb = "INSERT INTO sync_tombstones (kind, id, deleted_at) VALUES ('prompt', ?, ?)";
  c.execute(tomb, Json{kTombLater, "2025-03-01T10:00:10.000Z"});
  c.execute(tomb, Json{kTombEarlier, "2025-03-01T09:59:50.000Z"});
  c.execute(tomb, Json{kTombEqual, kT});
}

// Title, tag and use count match the defaults in applied(); change one and the other must follow.
PromptDto prompt(const std::string& id, const std::string& content, const std::string& modified = kT,
                 std::optional<std::string> folder = std::nullopt) {
  PromptDto p;
  p.id = id;
  p.title = "Remote";
  p.content = content;
  p.folder_id = std::move(folder);
  p.tags = {"r"};
  p.use_count = 2;
  p.created_at = "2025-01-05T00:00:00Z";
  p.updated_at = modified;
  p.modified_at = modified;
  return p;
}
PromptDto deleted_prompt(const std::string& id, const std::string& at = kT) {
  // The change time and the deletion time are the same, so a deletion competes with local edits by
  // the time given here.
  PromptDto p = prompt(id, "", at);
  p.deleted_at = at;
  return p;
}
FolderDto folder(const std::string& id, const std::string& name, std::optional<std::string> parent = std::nullopt,
                 const std::string& modified = kT) {
  return {id, name, std::move(parent), "2025-01-05T00:00:00.000Z", modified, std::nullopt};
}
FolderDto deleted_folder(const std::string& id, const std::string& at = kT) {
  FolderDto f = folder(id, "", std::nullopt, at);
  f.deleted_at = at;
  return f;
}
PullPage page(std::vector<FolderDto> folders, std::vector<PromptDto> prompts, std::vector<VersionDto> versions = {}) {
  PullPage p;
  // Left at 0 because the cursor to store is passed to apply_pull_pages separately.
  p.cursor = 0;
  p.folders = std::move(folders);
  p.prompts = std::move(prompts);
  p.versions = std::move(versions);
  return p;
}

std::string prompt_row(Device& d, const std::string& id) {
  // The result is compared as text, so applied() and the literal rows must list their keys in this
  // column order.
  return d.select("SELECT title, content, folder_id, tags_json, use_count, modified_at, rev, synced_rev FROM prompts "
                  "WHERE id = ?",
                  Json{id})
      .dump();
}
std::string folder_row(Device& d, const std::string& id) {
  return d.select("SELECT name, parent_id, modified_at, rev, synced_rev FROM folders WHERE id = ?", Json{id}).dump();
}
std::string unsynced_versions(Device& d, const std::string& id) {
  // Only versions with synced = 0, which are the ones made here from replaced text; pulled
  // versions are stored with synced = 1 and do not show.
  return d.select("SELECT content, created_at FROM prompt_versions WHERE prompt_id = ? AND synced = 0 ORDER BY content",
                  Json{id})
      .dump();
}

struct Case {
  const char* name;
  std::vector<PullPage> pages;
  // First the pulled entries that took effect, then the conflicts.
  ApplyCounts counts;
  // Checks: what `look` shows of the library afterwards.
  std::vector<std::pair<std::function<std::string(Device&)>, std::string>> checks;
  std::function<void(Device&)> prepare = [](Device&) {};  // on the fixture, before the pull
  // At most two ids: the pending checks at the end of the loop read only the first two.
  std::vector<std::string> goes_up = {};  // pulled rows left as changes of this computer's
};

std::function<std::string(Device&)> row(const std::string& id) {
  // The id is captured by value, because the cases are built before any Device exists and the look
  // runs later.
  return [id](Device& d) { return prompt_row(d, id); };
}
std::function<std::string(Device&)> frow(const std::string& id) {
  return [id](Device& d) { return folder_row(d, id); };
}
std::function<std::string(Device&)> versions_of(const std::string& id) {
  return [id](Device& d) { return unsynced_versions(d, id); };
}
std::function<std::string(Device&)> query(std::string sql) {
  return [sql](Device& d) { return d.select(sql).dump(); };
}
// A pulled prompt as stored: clean at rev+1 of the old one, stamped with the remote time.
std::string applied(const std::string& content, std::optional<std::string> folder, int rev,
                    const std::string& modified = kT, const std::string& title = "Remote",
                    const std::string& tags = R"(["r"])") {
  // Equal rev and synced_rev are what make the row clean. A dirty fixture row at rev 2 ends at 3,
  // a clean one at 1 ends at 2, and a prompt new to this library starts at 1.
  return OrderedJson::array({{{"title", title},
                              {"content", content},
                              {"folder_id", folder ? OrderedJson(*folder) : OrderedJson(nullptr)},
                              {"tags_json", tags},
                              {"use_count", 2},
                              {"modified_at", modified},
                              {"rev", rev},
                              {"synced_rev", rev}}})
      .dump();
}
// What a select without rows dumps as.
const std::string kNoRow = "[]";

class Apply : public ::testing::Test {
 protected:
  // Members of the fixture, so they outlive the Devices made inside the test bodies.
  fakes::FakeSyncService fake;
  Runtime runtime{2};
};

TEST_F(Apply, PulledPagesAgainstALocalLibrary) {
  // Still rev 2 with synced_rev 1 and its own time: the refused pull must not write to the row at
  // all, and the edit stays pending.
  const std::string untouched_dirty =
      R"([{"title":"Title","content":"two","folder_id":null,"tags_json":"[]","use_count":0,"modified_at":"2025-03-01T10:00:00.001Z","rev":2,"synced_rev":1}])";
  std::vector<Case> cases;
  cases.push_back({"a dirty local prompt 1 ms later keeps the remote one out",
                   {page({}, {prompt(kDirtyLater, "remote two")})},
                   {0, 0},
                   {{row(kDirtyLater), untouched_dirty}, {versions_of(kDirtyLater), "[]"}}});
  // The remote time matches the local one to the millisecond, and the tie goes to the remote. The
  // local text "two" was never pushed, so it survives only as an unsynced version, and losing it
  // counts as a conflict.
  cases.push_back({"equal times: the remote wins, the local text is kept, a conflict",
                   {page({}, {prompt(kDirtyLater, "remote two", "2025-03-01T10:00:00.001Z")})},
                   {1, 1},
                   {{row(kDirtyLater), applied("remote two", std::nullopt, 3, "2025-03-01T10:00:00.001Z")},
                    {versions_of(kDirtyLater), R"([{"content":"two","created_at":"2025-02-01T00:00:00.000Z"}])"}}});
  // Without a local time there is nothing to compare, so even a remote change from 2020 wins.
  cases.push_back({"a dirty row without a change time loses",
                   {page({}, {prompt(kDirtyNoTime, "remote three", "2020-01-01T00:00:00.000Z")})},
                   {1, 1},
                   {{row(kDirtyNoTime), applied("remote three", std::nullopt, 3, "2020-01-01T00:00:00.000Z")},
                    {versions_of(kDirtyNoTime), R"([{"content":"three","created_at":"2025-02-01T00:00:00.000Z"}])"}}});
  // Times are not compared for a clean row: a change from 2020 replaces one from 2025. The old
  // text still becomes a version, but no unpushed edit was lost, so the conflict count stays 0.
  cases.push_back({"a clean row takes an older remote change; its text kept without a conflict",
                   {page({}, {prompt(kClean, "remote one", "2020-01-01T00:00:00.000Z", kAlpha)})},
                   {1, 0},
                   {{row(kClean), applied("remote one", kAlpha, 2, "2020-01-01T00:00:00.000Z")},
                    {versions_of(kClean), R"([{"content":"one","created_at":"2025-02-01T00:00:00.000Z"}])"}}});
  // Only the content decides here. The title changes from "Title" to "Remote" on a dirty row, yet
  // neither a version nor a conflict results.
  cases.push_back({"a dirty row with the same text: no version, no conflict",
                   {page({}, {prompt(kDirtyNoTime, "three")})},
                   {1, 0},
                   {{row(kDirtyNoTime), applied("three", std::nullopt, 3)}, {versions_of(kDirtyNoTime), "[]"}}});
  // The edit is at 10:00:05 and the delete at 10:00:00, so the prompt stays and the delete is not
  // counted.
  cases.push_back({"a remote delete loses to a later unpushed edit",
                   {page({}, {deleted_prompt(kDirtyInAlpha)})},
                   {0, 0},
                   {{query("SELECT COUNT(*) AS n FROM prompts WHERE id = '" + kDirtyInAlpha + "'"), R"([{"n":1}])"}}});
  // A tombstone records a deletion made on this computer, so taking a remote one must not leave
  // any.
  cases.push_back({"a remote delete of a clean synced prompt: gone with its versions, no tombstone",
                   {page({}, {deleted_prompt(kManyVersions)})},
                   {1, 0},
                   {{row(kManyVersions), kNoRow},
                    {query("SELECT COUNT(*) AS n FROM prompt_versions WHERE prompt_id = '" + kManyVersions + "'"),
                     R"([{"n":0}])"},
                    {query("SELECT COUNT(*) AS n FROM sync_tombstones WHERE id = '" + kManyVersions + "'"),
                     R"([{"n":0}])"}}});
  // The local deletion is the later one, but both sides agree that the prompt is gone, so the
  // tombstone has nothing left to say.
  cases.push_back({"a remote delete of an unknown prompt: its tombstone goes, nothing counted",
                   {page({}, {deleted_prompt(kTombLater)})},
                   {0, 0},
                   {{query("SELECT COUNT(*) AS n FROM sync_tombstones WHERE id = '" + kTombLater + "'"), R"([{"n":0}])"}}});
  // Two of three count. The accepted prompts are new rows, hence rev 1, and their tombstones are
  // removed with them, leaving only kTombLater in the list.
  cases.push_back({"a later local deletion keeps the prompt deleted; earlier and equal ones give way",
                   {page({}, {prompt(kTombLater, "back"), prompt(kTombEarlier, "back"), prompt(kTombEqual, "back")})},
                   {2, 0},
                   {{row(kTombLater), kNoRow},
                    {row(kTombEarlier), applied("back", std::nullopt, 1)},
                    {row(kTombEqual), applied("back", std::nullopt, 1)},
                    {query("SELECT id FROM sync_tombstones ORDER BY id"), R"([{"id":")" + kTombLater + "\"}]"}}});
  // One entry is counted, although rows inside the folder change too. Beta and the clean prompt go
  // from 1, 1 to 2, 2, so the move is not pushed back. The dirty prompt goes from 2, 1 to 3, 1:
  // its synced_rev must stay behind or its unpushed edit would look pushed. Beta keeps its old
  // change time.
  cases.push_back(
      {"a remote folder delete moves its contents up and keeps clean rows clean",
       {page({deleted_folder(kAlpha)}, {})},
       {1, 0},
       {{frow(kAlpha), kNoRow},
        {frow(kBeta), R"([{"name":"Beta","parent_id":null,"modified_at":")" + std::string(kT) +
                          R"(","rev":2,"synced_rev":2}])"},
        {query("SELECT id, folder_id, rev, synced_rev FROM prompts WHERE id IN ('" + kClean + "','" + kDirtyInAlpha +
               "') ORDER BY id"),
         R"([{"id":")" + kClean + R"(","folder_id":null,"rev":2,"synced_rev":2},{"id":")" + kDirtyInAlpha +
             R"(","folder_id":null,"rev":3,"synced_rev":1}])"},
        {query("SELECT COUNT(*) AS n FROM sync_tombstones WHERE kind = 'folder'"), R"([{"n":0}])"}}});
  // The prompt in Beta goes to Alpha, one level up, and not to the top.
  cases.push_back({"a deleted child folder moves to the deleted folder's parent",
                   {page({deleted_folder(kBeta)}, {})},
                   {1, 0},
                   {{query("SELECT folder_id FROM prompts WHERE id = '" + kInBeta + "'"),
                     R"([{"folder_id":")" + kAlpha + "\"}]"}}});
  // Child comes a page before its parent, so parents can be settled only with all pages at hand. A
  // parent that is unknown or the folder itself becomes null. All four folders end at 2, 2, Parent
  // included, where a new prompt ends at 1, 1.
  cases.push_back(
      {"parents: from a later page, missing, or itself",
       {page({folder(uuid(31), "Child", uuid(30)), folder(uuid(32), "Orphan", uuid(99)), folder(uuid(33), "Self", uuid(33))}, {}),
        page({folder(uuid(30), "Parent")}, {})},
       {4, 0},
       {{query("SELECT id, name, parent_id, rev, synced_rev FROM folders WHERE id IN ('" + uuid(30) + "','" + uuid(31) +
               "','" + uuid(32) + "','" + uuid(33) + "') ORDER BY id"),
         R"([{"id":")" + uuid(30) + R"(","name":"Parent","parent_id":null,"rev":2,"synced_rev":2},{"id":")" + uuid(31) +
             R"(","name":"Child","parent_id":")" + uuid(30) + R"(","rev":2,"synced_rev":2},{"id":")" + uuid(32) +
             R"(","name":"Orphan","parent_id":null,"rev":2,"synced_rev":2},{"id":")" + uuid(33) +
             R"(","name":"Self","parent_id":null,"rev":2,"synced_rev":2}])"}}});
  // The folder is unknown here and has no tombstone, so the prompt loses its folder but stays
  // clean at 1, 1. Compare the last case, where the folder was deleted locally and the move is
  // pending.
  cases.push_back({"a prompt naming no local folder lands at the top; useCount and a long name stored whole",
                   {page({folder(uuid(34), std::string(250, 'n'))}, {prompt(uuid(40), "new", kT, uuid(98))})},
                   {2, 0},
                   {{row(uuid(40)), applied("new", std::nullopt, 1)},
                    {query("SELECT length(name) AS n FROM folders WHERE id = '" + uuid(34) + "'"), R"([{"n":250}])"}}});
  {
    PromptDto negative = prompt(uuid(41), "x");
    // No clamping to zero: the value goes in unchanged.
    negative.use_count = -3;
    cases.push_back({"a negative useCount is stored as it comes",
                     {page({}, {negative})},
                     {1, 0},
                     {{query("SELECT use_count FROM prompts WHERE id = '" + uuid(41) + "'"), R"([{"use_count":-3}])"}}});
  }
  // The first id belongs to the fixture's version 0, the second names a prompt that does not
  // exist, and only the third is stored, its time filled out to milliseconds. The count of 35 also
  // shows that a prompt that gained no version is not trimmed to 30.
  cases.push_back({"versions: of an unknown prompt or with a known id are left out",
                   {page({}, {}, {{uuid(1'000), kManyVersions, "dup", kT}, {uuid(50), uuid(97), "lost", kT},
                                  {uuid(51), kClean, "pulled", "2025-01-03T00:00:00Z"}})},
                   {1, 0},
                   {{query("SELECT content, created_at, synced FROM prompt_versions WHERE id IN ('" + uuid(50) + "','" +
                           uuid(51) + "')"),
                     R"([{"content":"pulled","created_at":"2025-01-03T00:00:00.000Z","synced":1}])"},
                    {query("SELECT COUNT(*) AS n FROM prompt_versions WHERE prompt_id = '" + kManyVersions + "'"),
                     R"([{"n":35}])"}}});
  // 35 and 1 make 36, so the six oldest go, .000 to .005, and .006 becomes the oldest left.
  cases.push_back({"35 versions and one pulled keep the newest 30",
                   {page({}, {}, {{uuid(52), kManyVersions, "newest", "2024-06-01T00:00:00.000Z"}})},
                   {1, 0},
                   {{query("SELECT COUNT(*) AS n, MIN(created_at) AS oldest FROM prompt_versions WHERE prompt_id = '" +
                           kManyVersions + "'"),
                     R"([{"n":30,"oldest":"2024-01-01T00:00:00.006Z"}])"}}});
  // The first page leaves a clean row at rev 1, so the second meets no unpushed edit and moves it
  // to rev 2. The kept version is dated by the first page's updated_at, which is kT.
  cases.push_back({"the same prompt in two pages: the second wins, the first's text kept, no conflict",
                   {page({}, {prompt(uuid(42), "first")}), page({}, {prompt(uuid(42), "second", "2025-03-01T10:00:01.000Z")})},
                   {2, 0},
                   {{row(uuid(42)), applied("second", std::nullopt, 2, "2025-03-01T10:00:01.000Z")},
                    {versions_of(uuid(42)), R"([{"content":"first","created_at":"2025-03-01T10:00:00.000Z"}])"}}});
  // No checks of its own; the loop below compares the cursor for every case.
  cases.push_back({"an empty pass stores only the cursor", {page({}, {}), page({}, {})}, {0, 0}, {}});
  {
    // What the push cut comes back cut: the full local texts stay.
    PromptDto echo = prompt(kLongTexts, "six");
    // Each text is the start of the local one, 500 of 600 and 4000 of 4100 characters, and the
    // tags are the local ones trimmed. Storing them would shorten the only full copy.
    echo.title = std::string(500, 'T');
    echo.description = std::string(4'000, 'd');
    echo.tags = {"x", "y"};
    // Later by a second, with a new title and one tag fewer, but the description is still the cut
    // one. So each field is judged by itself: title and tags are replaced while the description
    // keeps its 4100 characters.
    PromptDto changed = echo;
    changed.title = "Renamed elsewhere";
    changed.tags = {"x"};
    changed.modified_at = "2025-03-01T10:00:01.000Z";
    // Both entries count, the folder and the prompt, even though the prompt's long texts stay as
    // they were.
    cases.push_back(
        {"texts the push cut come back cut: the local ones stay",
         {page({folder(kAlpha, std::string(200, 'a'))}, {echo})},
         {2, 0},
         {{query("SELECT length(title) AS t, length(description) AS d, tags_json FROM prompts WHERE id = '" + kLongTexts +
                 "'"),
           R"([{"t":600,"d":4100,"tags_json":"[\" x \",\"y\"]"}])"},
          {versions_of(kLongTexts), "[]"}}});
    cases.push_back({"a real change from elsewhere still wins",
                     {page({}, {changed})},
                     {1, 0},
                     {{query("SELECT title, length(description) AS d, tags_json FROM prompts WHERE id = '" + kLongTexts + "'"),
                       R"([{"title":"Renamed elsewhere","d":4100,"tags_json":"[\"x\"]"}])"}}});
  }
  // The pulled 200 characters are the start of the 230 that the prepare step stores, so the local
  // name stays.
  cases.push_back({"a folder name the push cut stays whole",
                   {page({folder(kBeta, std::string(200, 'b'))}, {})},
                   {1, 0},
                   {{query("SELECT length(name) AS n FROM folders WHERE id = '" + kBeta + "'"), R"([{"n":230}])"}},
                   [](Device& d) {
                     // Synced with its long name (as sync writes it: no trigger).
                     d.exec("UPDATE folders SET name = ?, rev = rev + 1, synced_rev = synced_rev + 1 WHERE id = ?",
                            Json{std::string(230, 'b'), kBeta});
                   }});

  // The local deletion of the folder stands, so its contents cannot go into it. Putting them at
  // the top is a change the other side does not know of, so rev runs one ahead of synced_rev: 3
  // over 2 for the folder, 2 over 1 for the prompt. The change times stay at kT.
  cases.push_back(
      {"into a folder deleted here: at the top, and that move goes up",
       {page({folder(uuid(71), "Child", uuid(70))}, {prompt(uuid(72), "in it", kT, uuid(70))})},
       {2, 0},
       {{frow(uuid(71)), R"([{"name":"Child","parent_id":null,"modified_at":")" + std::string(kT) +
                             R"(","rev":3,"synced_rev":2}])"},
        {row(uuid(72)), R"([{"title":"Remote","content":"in it","folder_id":null,"tags_json":"[\"r\"]","use_count":2,"modified_at":")" +
                            std::string(kT) + R"(","rev":2,"synced_rev":1}])"}},
       [](Device& d) {
         d.exec("INSERT INTO sync_tombstones (kind, id, deleted_at) VALUES ('folder', ?, ?)", Json{uuid(70), kT});
       },
       {uuid(71), uuid(72)}});

  int n = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the Device, so it is destroyed after it and the folder is removed once the
    // Device is gone.
    testing::TempDir dir;
    Device d(fake, runtime, dir / "vespra.db", false);
    test::in_bulk(d, fixture);
    // After the fixture, because a step may change rows the fixture made, such as Beta's name.
    c.prepare(d);
    // A different number for each case, from 100 up.
    const std::int64_t cursor = 100 + n++;
    auto counts = d.run<std::expected<ApplyCounts, std::string>>(
        [&] { return apply_pull_pages(*d.pool, c.pages, cursor); });
    // Ends the whole test on failure, so later cases do not run; the EXPECT checks below let the
    // loop go on.
    ASSERT_TRUE(counts) << counts.error();
    EXPECT_EQ(*counts, c.counts);
    for (const auto& [look, expected] : c.checks) EXPECT_EQ(look(d), expected);
    // The setting holds the cursor as text, hence the comparison with a string.
    EXPECT_EQ(d.value(kCursor), std::to_string(cursor));
    // No trigger fired: nothing carries today's stamp, and every pulled row is clean.
    EXPECT_EQ(d.value("SELECT COUNT(*) FROM prompts WHERE modified_at >= '2026-01-01'"), 0);
    // Every time in the fixture and the pages lies before 2026, so a later one would have to come
    // from the clock.
    EXPECT_EQ(d.value("SELECT COUNT(*) FROM folders WHERE modified_at >= '2026-01-01'"), 0);
    EXPECT_EQ(d.value("SELECT COUNT(*) FROM sync_tombstones WHERE deleted_at >= '2026-01-01'"), 0);
    // Pending: the fixture's three dirty prompts (less those replaced), its tombstones (less those
    // taken), and the texts kept as versions.
    const Json left_dirty = Json{kDirtyLater, kDirtyNoTime, kDirtyInAlpha, c.goes_up.size() > 0 ? c.goes_up[0] : "",
                                 c.goes_up.size() > 1 ? c.goes_up[1] : ""};
    // Excludes the three prompts that start dirty, whether or not a pull replaced them, so their
    // state is left to the case's own checks. Any other prompt must be clean.
    EXPECT_EQ(d.value("SELECT COUNT(*) FROM prompts WHERE synced_rev <> rev AND id NOT IN (?, ?, ?, ?, ?)", left_dirty),
              0);
    // The fixture has no dirty folders, so only ids from goes_up are excused. That list mixes
    // folders and prompts, which is why both queries get the same two.
    EXPECT_EQ(d.value("SELECT COUNT(*) FROM folders WHERE synced_rev <> rev AND id NOT IN (?, ?)",
                      Json{left_dirty[3], left_dirty[4]}),
              0);
  }
}

TEST_F(Apply, AFailingStatementRollsEverythingBack) {
  testing::TempDir dir;
  Device d(fake, runtime, dir / "vespra.db", false);
  test::in_bulk(d, fixture);
  // Fires only for the content "bad". The version that keeps the replaced text "one" gets through,
  // so it is the pulled version that fails.
  d.exec("CREATE TRIGGER refuse BEFORE INSERT ON prompt_versions WHEN NEW.content = 'bad' "
         "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  const std::string before = d.select("SELECT * FROM prompts ORDER BY id").dump() +
                             d.select("SELECT * FROM folders ORDER BY id").dump() +
                             d.select("SELECT * FROM sync_tombstones ORDER BY id").dump();
  // The page adds a folder, deletes another with contents, changes a prompt and deletes one, so
  // work left behind by a partial rollback would show in the comparison.
  std::vector<PullPage> pages = {page({folder(uuid(30), "New"), deleted_folder(kAlpha)},
                                      {prompt(kClean, "changed"), deleted_prompt(kManyVersions)},
                                      {{uuid(60), kInBeta, "bad", kT}})};
  auto counts = d.run<std::expected<ApplyCounts, std::string>>([&] { return apply_pull_pages(*d.pool, pages, 7); });
  // The trigger's own message reaches the caller behind a fixed prefix.
  EXPECT_EQ(counts, std::unexpected(std::string("Local database error: refused by the test")));
  const std::string after = d.select("SELECT * FROM prompts ORDER BY id").dump() +
                            d.select("SELECT * FROM folders ORDER BY id").dump() +
                            d.select("SELECT * FROM sync_tombstones ORDER BY id").dump();
  EXPECT_EQ(after, before);
  // The fixture stores no cursor, so it must still be missing. Had 7 been kept, the next pull
  // would start after changes that were never applied.
  EXPECT_TRUE(d.value(kCursor).is_null());
}

}  // namespace
}  // namespace vespra::sync
