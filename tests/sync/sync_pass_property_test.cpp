// Three computers share one account. Each seed plays 1,000 random steps: the page's own writes on
// one of them (as its library store makes them), a sync pass on one of them, or a fault on the
// service's next requests. Then the faults heal and every computer syncs in turn until none pushes
// or pulls anything. Then:
//   converged: every computer holds the service's prompts and folders, field for field;
//   no text lost: every text a computer saved into a prompt is its content or one of its versions
//     there, unless a deletion of the prompt reached that computer afterwards;
//   nothing stuck: nothing is pending anywhere.
// VESPRA_SYNC_SEEDS=<first>:<count> picks other seeds (a long run; a failing seed replays alone
// with <seed>:1); VESPRA_SYNC_STEPS changes the number of steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "sync/row_records.h"
#include "sync_test_support.h"

namespace vespra::sync {
namespace {

using test::Device;

// Reads the seeds before any test runs: "7:1" gives just seed 7, and without the variable the
// seeds are 0 to 19. A text such as "7" fills first before the parse stops, so both values are put
// back to their defaults.
std::vector<int> seeds() {
  int first = 0, count = 20;
  if (const char* given = std::getenv("VESPRA_SYNC_SEEDS"))
    if (std::sscanf(given, "%d:%d", &first, &count) != 2) first = 0, count = 20;
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

// Text without a leading number turns into 0 through atoi, and play then takes no steps at all.
int steps() {
  const char* given = std::getenv("VESPRA_SYNC_STEPS");
  return given ? std::atoi(given) : 1'000;
}

// The page's clock: ISO-8601 UTC with milliseconds and "Z".
std::string now_iso() {
  // The time comes from the real clock and not from the seed, so a replay repeats the dice but not
  // the timestamps. The fixed width of the result makes text order equal time order, which the
  // ORDER BY created_at in save relies on.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  const std::time_t seconds = ms / 1000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000);
}

constexpr int kMaxEdits = 3;  // per prompt, so the 30-version cap never hides a text
// Chosen from in this order and at most once each, so a generated tag list holds no duplicates or
// stray spaces for the conversion to tidy up.
const std::vector<std::string> kTagWords = {"draft", "work", "ideas", "email", "code"};

struct FolderView {
  std::string id;
  std::optional<std::string> parent;
};

// Holds the fake service, the three computers and the test's own memory of what was written where.
// The order of calls is play, then heal, then check: check expects settled computers, and faults
// left over from play would still hit its syncs without heal. Decisions are drawn from one
// generator, so adding, removing or reordering a draw changes what every existing seed plays.
class World {
 public:
  explicit World(int seed) : rng_(static_cast<std::uint64_t>(seed)) {
    for (int i = 0; i < 3; ++i)
      devices_.push_back(std::make_unique<Device>(fake_, runtime_, dir_ / fmt::format("device{}.db", i)));
  }

  std::vector<std::string> log;

  void play(int count) {
    for (int step = 0; step < count; ++step) {
      // Out of 100 rolls, 0 to 13 sync, 14 to 18 set a fault and the other 81 write. Several local
      // writes therefore usually pile up on a computer between two of its syncs, which is what
      // produces conflicts.
      const int roll = pick(100);
      if (roll < 14) sync_step(pick(3));
      else if (roll < 19) fault_step();
      else page_step(pick(3));
    }
  }

  // Faults end; every computer syncs in turn until a whole round moves nothing.
  void heal() {
    // Scripted answers that no request has used yet would otherwise spoil the healing passes.
    fake_.unscript("push");
    fake_.unscript("pull");
    // One round is not enough: a change waiting on the last computer is sent after the first two
    // have synced, so they receive it in round two, and round three is the first quiet one. The
    // limit of 12 turns endless back-and-forth into a test failure instead of a hang.
    for (int round = 0; round < 12; ++round) {
      bool moved = false;
      for (std::size_t d = 0; d < devices_.size(); ++d) {
        auto summary = devices_[d]->sync();
        if (!summary) {
          log.push_back(fmt::format("heal: device {} failed: {}", d, summary.error()));
          // A failed pass counts as movement, so a round with an error is never taken for the
          // settled state.
          moved = true;
          continue;
        }
        moved = moved || summary->pushed > 0 || summary->pulled > 0;
        forget_deleted(d);
      }
      if (!moved) return;
    }
    ADD_FAILURE() << "the computers did not settle";
  }

  // Works with non-fatal expectations, so one mismatch does not hide the others. The service's
  // library also lists deleted records, which are left out because a computer has no row for them.
  void check() {
    const Json service = fake_.library();
    std::map<std::string, Json> live_prompts, live_folders;
    for (const Json& p : service["prompts"])
      if (p["deletedAt"].is_null()) live_prompts[p["id"]] = p;
    for (const Json& f : service["folders"])
      if (f["deletedAt"].is_null()) live_folders[f["id"]] = f;
    for (std::size_t d = 0; d < devices_.size(); ++d) {
      SCOPED_TRACE(fmt::format("device {}", d));
      EXPECT_EQ(differences(local_prompts(*devices_[d]), live_prompts), "") << "prompts differ from the service";
      EXPECT_EQ(differences(local_folders(*devices_[d]), live_folders), "") << "folders differ from the service";
      EXPECT_EQ(devices_[d]->pending(), 0) << "something is stuck";
      // The texts are looked up on the computer that saved them. A prompt that is gone there is
      // skipped; otherwise each text must be the current content or the content of one of the
      // prompt's versions.
      for (const auto& [id, texts] : saved_[d]) {
        const OrderedJson content = devices_[d]->value("SELECT content FROM prompts WHERE id = ?", Json{id});
        if (content.is_null()) continue;
        std::set<std::string> kept{content.get<std::string>()};
        for (const auto& v : devices_[d]->select("SELECT content FROM prompt_versions WHERE prompt_id = ?", Json{id}))
          kept.insert(v["content"].get<std::string>());
        for (const std::string& text : texts) EXPECT_TRUE(kept.contains(text)) << "lost: " << id << " " << text;
      }
    }
    EXPECT_EQ(fake_.problems(), Json::array());
  }

 private:
  // Gives 0 to n - 1, and n must be above zero, so callers test a list for emptiness before
  // picking from it. The remainder is used because the standard fixes the output of mt19937_64 but
  // not that of its distributions, which keeps a seed's dice the same on every standard library.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }

  // Builds text in the form of a version 4 UUID, with the fixed digits 4 and 8 in their places.
  // The form matters because the sync does not send versions whose ids are not UUID text and sends
  // such folder ids as null. The bits come from the seeded generator, so a replay creates the same
  // ids.
  std::string new_id() {
    const std::uint64_t a = rng_(), b = rng_();
    return fmt::format("{:08x}-{:04x}-4{:03x}-8{:03x}-{:012x}", a >> 32, (a >> 16) & 0xffff, a & 0xfff, b >> 52,
                       b & 0xffffffffffffULL);
  }

  std::string tags() {
    Json list = Json::array();
    for (const std::string& w : kTagWords)
      if (chance(25)) list.push_back(w);
    return list.dump();
  }

  // Sorted by id so that a drawn index does not depend on the order in which rows reached this
  // computer.
  std::vector<FolderView> folders(Device& d) {
    std::vector<FolderView> out;
    for (const auto& f : d.select("SELECT id, parent_id FROM folders ORDER BY id"))
      out.push_back({f["id"], f["parent_id"].is_null() ? std::nullopt : std::optional<std::string>(f["parent_id"])});
    return out;
  }

  // The folder tree's effective parents: the stored one when the way up ends at the top.
  static std::map<std::string, std::optional<std::string>> effective_parents(const std::vector<FolderView>& all) {
    // Walks up from each folder. Reaching a missing folder, or one already seen, makes the walk
    // unsound, and the folder then counts as being at the top. With A in B and B in A, both get no
    // parent; with C in A and A in a missing folder, C is at the top too, not just A.
    std::map<std::string, std::optional<std::string>> stored, out;
    for (const auto& f : all) stored[f.id] = f.parent;
    for (const auto& f : all) {
      std::set<std::string> seen;
      std::optional<std::string> at = f.id;
      bool sound = true;
      while (at) {
        if (!stored.contains(*at) || !seen.insert(*at).second) {
          sound = false;
          break;
        }
        at = stored[*at];
      }
      out[f.id] = sound ? f.parent : std::nullopt;
    }
    return out;
  }

  // An empty result has two uses: as a destination it means the top level, and as the folder to
  // act on it means doing nothing. It comes up whenever there are no folders, and otherwise in 30
  // of 100 draws.
  std::optional<std::string> any_folder(Device& d) {
    auto all = folders(d);
    if (all.empty() || chance(30)) return std::nullopt;
    return all[pick(static_cast<int>(all.size()))].id;
  }

  std::optional<std::string> any_prompt(Device& d) {
    auto rows = d.select("SELECT id FROM prompts ORDER BY id");
    if (rows.empty()) return std::nullopt;
    return rows[pick(static_cast<int>(rows.size()))]["id"].get<std::string>();
  }

  // Shares of the 100 rolls: create prompt 20, edit 18, delete 8, move 10, star 8, create folder
  // 12, rename 8, nest 8, delete folder 8. The SQL written in this class does not set rev,
  // synced_rev or sync_tombstones, which fault_step reads to find waiting records.
  void page_step(int n) {
    Device& d = *devices_[n];
    const int op = pick(100);
    if (op < 20) return create_prompt(n);
    if (op < 38) return edit_prompt(n);
    if (op < 46) {
      if (auto id = any_prompt(d)) {
        log.push_back(fmt::format("device {} deletes prompt {}", n, *id));
        d.exec("DELETE FROM prompts WHERE id=?", Json{*id});
        // Forgets the texts for this computer alone. The others still have to keep theirs until
        // the deletion reaches them through a sync.
        saved_[n].erase(*id);
      }
      return;
    }
    if (op < 56) return move_prompt(n);
    if (op < 64) {
      if (auto id = any_prompt(d)) {
        const bool star = chance(50);
        log.push_back(fmt::format("device {} stars prompt {}: {}", n, *id, star));
        // Unlike save, this leaves updated_at as it is, so the star has to travel without a newer
        // updated_at. It may also set the value the prompt already has.
        d.exec("UPDATE prompts SET is_favorite=? WHERE id=?", Json{star ? 1 : 0, *id});
      }
      return;
    }
    if (op < 76) {
      const std::string id = new_id();
      auto parent = any_folder(d);
      log.push_back(fmt::format("device {} creates folder {} in {}", n, id, parent.value_or("top")));
      test::add_folder(d, id, "Folder " + id.substr(0, 4), parent, now_iso());
      return;
    }
    if (op < 84) {
      if (auto id = any_folder(d)) {
        log.push_back(fmt::format("device {} renames folder {}", n, *id));
        d.exec("UPDATE folders SET name=? WHERE id=?", Json{"Renamed " + std::to_string(pick(1000)), *id});
      }
      return;
    }
    if (op < 92) return nest_folder(n);
    return delete_folder(n);
  }

  void create_prompt(int n) {
    Device& d = *devices_[n];
    const std::string id = new_id(), at = now_iso();
    // The counter is shared with edit_prompt and never repeats a number, so each text is unique
    // and finding it in a prompt proves that this very write survived.
    const std::string content = fmt::format("text {} from device {}", counter_++, n);
    auto folder = any_folder(d);
    log.push_back(fmt::format("device {} creates prompt {} in {}", n, id, folder.value_or("top")));
    // The braced list is evaluated from left to right, so the tag dice are rolled before the
    // favourite dice on every compiler. As plain function arguments their order would be
    // unspecified.
    d.exec(
        "INSERT INTO prompts (id, title, content, folder_id, tags_json, description, is_favorite, use_count, "
        "last_used_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 0, NULL, ?, ?)",
        Json{id, "Prompt " + id.substr(0, 4), content, test::text_or_null(folder), tags(), "about it", chance(20) ? 1 : 0,
             at, at});
    saved_[n][id].push_back(content);
  }

  // The store's save: the replaced text kept as a version (newest 30), then the row.
  void save(int n, const OrderedJson& row, const std::string& content, const std::optional<std::string>& folder,
            const std::string& title) {
    Device& d = *devices_[n];
    const std::string id = row["id"];
    // A move passes the content it just read, so it stores no version. An edit stores the old text
    // first, which keeps a text saved earlier on this computer findable after its replacement.
    if (content != row["content"].get<std::string>()) {
      d.exec("INSERT INTO prompt_versions (id, prompt_id, content, created_at) VALUES (?, ?, ?, ?)",
             Json{new_id(), id, row["content"], now_iso()});
      d.exec("DELETE FROM prompt_versions WHERE prompt_id=? AND id NOT IN (SELECT id FROM prompt_versions WHERE "
             "prompt_id=? ORDER BY created_at DESC LIMIT 30)",
             Json{id, id});
    }
    // Rewrites the whole row, not just what the user changed. The tags are drawn anew on every
    // save, so even a move competes with another computer's edit over several fields.
    d.exec(
        "UPDATE prompts SET title=?, content=?, folder_id=?, tags_json=?, description=?, is_favorite=?, updated_at=? "
        "WHERE id=?",
        Json{title, content, test::text_or_null(folder), tags(), row["description"], row["is_favorite"], now_iso(), id});
  }

  std::optional<OrderedJson> prompt_row(Device& d, const std::string& id) {
    auto rows = d.select("SELECT id, title, content, folder_id, description, is_favorite FROM prompts WHERE id = ?",
                         Json{id});
    if (rows.empty()) return std::nullopt;
    return rows[0];
  }

  void edit_prompt(int n) {
    Device& d = *devices_[n];
    auto id = any_prompt(d);
    // The count runs over all three computers together, since edits_ is keyed by prompt id alone.
    // The first lookup of an id creates its entry with 0.
    if (!id || edits_[*id] >= kMaxEdits) return;
    // Used without a check because any_prompt just took the id from this same database and nothing
    // runs in between.
    auto row = prompt_row(d, *id);
    ++edits_[*id];
    const std::string content = fmt::format("edit {} on device {}", counter_++, n);
    log.push_back(fmt::format("device {} edits prompt {}", n, *id));
    std::optional<std::string> folder;
    if (!(*row)["folder_id"].is_null()) folder = (*row)["folder_id"].get<std::string>();
    save(n, *row, content, folder, (*row)["title"]);
    saved_[n][*id].push_back(content);
  }

  void move_prompt(int n) {
    Device& d = *devices_[n];
    auto id = any_prompt(d);
    if (!id) return;
    auto row = prompt_row(d, *id);
    auto folder = any_folder(d);
    log.push_back(fmt::format("device {} moves prompt {} to {}", n, *id, folder.value_or("top")));
    // Changes folder, title and tags but not the text, so nothing is added to saved_.
    save(n, *row, (*row)["content"], folder, "Moved " + id->substr(0, 4));
  }

  void nest_folder(int n) {
    Device& d = *devices_[n];
    auto id = any_folder(d);
    auto parent = any_folder(d);
    if (!id) return;
    // Never into itself or anything below it.
    auto all = folders(d);
    // Built from effective parents, so a loop already stored here does not make unrelated folders
    // look as if they were below this one.
    auto parents = effective_parents(all);
    if (parent) {
      std::set<std::string> below{*id};
      // Repeats until a full pass adds nothing, because the map is in id order and a child can
      // come before its parent. With C in B and B in A, moving A into C finds B and C below A, and
      // the move is dropped. The set starts with the folder itself, which also rules out moving it
      // into itself.
      for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [child, p] : parents)
          if (p && below.contains(*p) && below.insert(child).second) grew = true;
      }
      if (below.contains(*parent)) return;
    }
    log.push_back(fmt::format("device {} nests folder {} in {}", n, *id, parent.value_or("top")));
    d.exec("UPDATE folders SET parent_id=? WHERE id=?", Json{test::text_or_null(parent), *id});
  }

  // The store's delete: contents move to the folder's effective parent first.
  void delete_folder(int n) {
    Device& d = *devices_[n];
    auto id = any_folder(d);
    if (!id) return;
    // Worked out before any write, while the folder's row still exists. The effective parent
    // matters in a loop: with A in B and B in A, deleting A by its stored parent would put B into
    // itself, whereas the effective one sends B to the top.
    auto home = effective_parents(folders(d))[*id];
    log.push_back(fmt::format("device {} deletes folder {}", n, *id));
    d.exec("UPDATE prompts SET folder_id=? WHERE folder_id=?", Json{test::text_or_null(home), *id});
    d.exec("UPDATE folders SET parent_id=? WHERE parent_id=?", Json{test::text_or_null(home), *id});
    d.exec("DELETE FROM folders WHERE id=?", Json{*id});
  }

  // A failed pass is logged and not treated as a test failure, since the scripted faults are meant
  // to cause some.
  void sync_step(int n) {
    auto summary = devices_[n]->sync();
    log.push_back(summary ? fmt::format("device {} syncs: {}", n, dump_json(to_json(*summary)))
                          : fmt::format("device {} syncs: failed: {}", n, summary.error()));
    forget_deleted(n);
  }

  // A deletion that reached the computer takes its texts with it.
  void forget_deleted(std::size_t n) {
    // Has to run right after a sync. Should the prompt later come back from another computer,
    // texts from before its deletion must no longer be expected in it. erase returns the next
    // entry, so the iterator advances only when nothing was removed.
    for (auto it = saved_[n].begin(); it != saved_[n].end();) {
      if (devices_[n]->value("SELECT COUNT(*) FROM prompts WHERE id = ?", Json{it->first}) == 0)
        it = saved_[n].erase(it);
      else
        ++it;
    }
  }

  void fault_step() {
    const char* route = chance(60) ? "push" : "pull";
    switch (pick(6)) {
      case 0:
        log.push_back(fmt::format("fault: the next {} is dropped before the service takes it", route));
        // Two answers are queued, so a request that is sent again straight away is dropped as
        // well.
        fake_.script(route, Json::array({{{"close", true}}, {{"close", true}}}));
        break;
      case 1:
        log.push_back(fmt::format("fault: the next {} is dropped after the service took it", route));
        // The service keeps the records but the computer gets no answer and cannot tell this from
        // the case above. What it sends again must therefore be accepted without making a second
        // copy or a false conflict.
        fake_.script(route, Json::array({{{"closeAfter", true}}, {{"closeAfter", true}}}));
        break;
      case 2:
        log.push_back(fmt::format("fault: the next {} answer is cut mid-way", route));
        fake_.script(route, Json::array({{{"cut", true}}}));
        break;
      case 3:
        log.push_back(fmt::format("fault: the next {} is answered 429", route));
        fake_.script(route, Json::array({{{"status", 429}}}));
        break;
      case 4:
        log.push_back(fmt::format("fault: the next {} is answered 500", route));
        fake_.script(route, Json::array({{{"status", 500}, {"body", "<html>oops</html>"}}}));
        break;
      default: {
        // A push refused once: a record of some kind one of the computers has waiting.
        Device& d = *devices_[pick(3)];
        // One query per kind of record: prompts and folders wait while synced_rev differs from
        // rev, deletions while they have a tombstone, versions while synced is 0. If the chosen
        // kind has nothing waiting on that computer, the step does nothing and logs nothing.
        static const char* const kWaiting[] = {
            "SELECT id FROM prompts WHERE synced_rev <> rev", "SELECT id FROM folders WHERE synced_rev <> rev",
            "SELECT id FROM sync_tombstones", "SELECT id FROM prompt_versions WHERE synced = 0"};
        auto ids = d.select(kWaiting[pick(4)]);
        if (ids.empty()) return;
        const std::string id = ids[pick(static_cast<int>(ids.size()))]["id"];
        log.push_back(fmt::format("fault: the service refuses {} once", id));
        fake_.reject_once({id});
      }
    }
  }

  // What differs between a computer's records and the service's, one line each.
  static std::string differences(const std::map<std::string, Json>& local, const std::map<std::string, Json>& service) {
    std::string out;
    for (const auto& [id, record] : local) {
      auto it = service.find(id);
      if (it == service.end()) out += fmt::format("only here: {}\n", record.dump());
      else if (it->second != record) out += fmt::format("here:    {}\nservice: {}\n", record.dump(), it->second.dump());
    }
    for (const auto& [id, record] : service)
      if (!local.contains(id)) out += fmt::format("only on the service: {}\n", record.dump());
    return out;
  }

  // A computer's rows as the records it would send, to compare with the service's.
  static std::map<std::string, Json> local_prompts(Device& d) {
    std::map<std::string, Json> out;
    for (const auto& r : d.select("SELECT * FROM prompts")) {
      PromptRow row;
      row.id = r["id"];
      row.title = r["title"];
      row.content = r["content"];
      row.description = r["description"];
      if (!r["folder_id"].is_null()) row.folder_id = r["folder_id"].get<std::string>();
      row.tags_json = r["tags_json"];
      row.is_favorite = r["is_favorite"];
      row.use_count = r["use_count"];
      if (!r["last_used_at"].is_null()) row.last_used_at = r["last_used_at"].get<std::string>();
      row.created_at = r["created_at"];
      row.updated_at = r["updated_at"];
      if (!r["modified_at"].is_null()) row.modified_at = r["modified_at"].get<std::string>();
      const PromptDto p = prompt_record(row);
      // Sends the row through the real conversion and writer and reads the single record back, so
      // field names and value forms match what the service received. A difference that the
      // conversion removes, such as a title beyond its limit, is therefore not reported.
      out[p.id] = Json::parse(write_push_body(PushBody{{}, {p}, {}, {}}))["prompts"][0];
    }
    return out;
  }
  static std::map<std::string, Json> local_folders(Device& d) {
    std::map<std::string, Json> out;
    for (const auto& r : d.select("SELECT * FROM folders")) {
      FolderRow row;
      row.id = r["id"];
      row.name = r["name"];
      if (!r["parent_id"].is_null()) row.parent_id = r["parent_id"].get<std::string>();
      row.created_at = r["created_at"];
      if (!r["modified_at"].is_null()) row.modified_at = r["modified_at"].get<std::string>();
      const FolderDto f = folder_record(row);
      out[f.id] = Json::parse(write_push_body(PushBody{{f}, {}, {}, {}}))["folders"][0];
    }
    return out;
  }

  std::mt19937_64 rng_;
  fakes::FakeSyncService fake_;
  testing::TempDir dir_;
  Runtime runtime_{2};
  // Declared after the service, directory and runtime that the devices are built from, so the
  // devices are destroyed first.
  std::vector<std::unique_ptr<Device>> devices_;
  // The size 3 has to match the number of devices made in the constructor and the pick(3) calls
  // that choose one.
  std::map<std::string, std::vector<std::string>> saved_[3];  // per computer: prompt id → texts it saved
  std::map<std::string, int> edits_;
  int counter_ = 0;
};

class SyncProperty : public ::testing::TestWithParam<int> {};

TEST_P(SyncProperty, ThreeComputersConvergeAndLoseNoText) {
  const int seed = GetParam();
  World world(seed);
  world.play(steps());
  world.heal();
  world.check();
  // The log is printed only after a failure. It lists the steps that had an effect, so its numbers
  // can fall behind the step count: an edit with no prompt to edit leaves no line.
  if (HasFailure()) {
    std::string steps_text;
    for (std::size_t i = 0; i < world.log.size(); ++i) steps_text += fmt::format("  {:4} {}\n", i, world.log[i]);
    ADD_FAILURE() << "seed " << seed << " (replay with VESPRA_SYNC_SEEDS=" << seed << ":1), its steps:\n" << steps_text;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncProperty, ::testing::ValuesIn(seeds()));

}  // namespace
}  // namespace vespra::sync
