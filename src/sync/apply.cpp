/*
 * Merges pulled records into the local library, the later change winning where both sides changed.
 * One Apply serves one transaction: folders go in first, then parent links, prompts and versions,
 * because later stages look up rows the earlier ones wrote. Folder and prompt records pass the
 * same gates in order: a newer unpushed local row keeps the record out, a remote deletion removes
 * the row, a later local deletion keeps the record out, and otherwise an upsert writes it. A row
 * is dirty while rev differs from synced_rev, so how a statement moves that pair decides whether
 * the row is pushed later.
 */
#include "sync/apply.h"

#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "sync/library_sql.h"
#include "sync/row_records.h"
#include "sync/timestamps.h"
#include "sync/wire_helpers.h"

namespace vespra::sync {
namespace {

// Versions kept per prompt; the ones not pushed yet count towards it too.
constexpr std::int64_t kVersionCap = 30;

// Raises rev, and synced_rev with it only on a clean row: clean stays clean, dirty stays dirty.
#define BUMP "rev = rev + 1, synced_rev = CASE WHEN synced_rev = rev THEN rev + 1 ELSE synced_rev END"

constexpr const char* kFolderState = "SELECT rev, synced_rev, modified_at FROM folders WHERE id = ?";
constexpr const char* kPromptState = "SELECT rev, synced_rev, modified_at FROM prompts WHERE id = ?";
constexpr const char* kTombstoneTime = "SELECT deleted_at FROM sync_tombstones WHERE kind = ? AND id = ?";
constexpr const char* kDeleteTombstone = "DELETE FROM sync_tombstones WHERE kind = ? AND id = ?";
// Hands the folder's prompts to its parent, or to the top when parent_id is NULL. The folder row
// must still exist, as the subquery reads it. A clean prompt at rev 4, synced_rev 4 goes to 5 and
// 5; a dirty one at 5 and 4 goes to 6 and 4.
constexpr const char* kMoveFolderPrompts =
    "UPDATE prompts SET folder_id = (SELECT parent_id FROM folders WHERE id = ?1), " BUMP " WHERE folder_id = ?1";
constexpr const char* kMoveFolderChildren =
    "UPDATE folders SET parent_id = (SELECT parent_id FROM folders WHERE id = ?1), " BUMP " WHERE parent_id = ?1";
constexpr const char* kDeleteFolder = "DELETE FROM folders WHERE id = ?1";
constexpr const char* kFolderName = "SELECT name FROM folders WHERE id = ?";
// SQLite reads the old rev in both assignments, so a row at rev 7, synced_rev 5 ends at 8 and 8,
// which is clean. A new folder starts without a parent, and an existing one keeps its own until
// folder_parent runs.
constexpr const char* kUpsertFolder =
    "INSERT INTO folders (id, name, parent_id, created_at, modified_at, rev, synced_rev)\n"
    "         VALUES (?, ?, NULL, ?, ?, 1, 1)\n"
    "         ON CONFLICT(id) DO UPDATE SET name = excluded.name, modified_at = excluded.modified_at,\n"
    "           rev = rev + 1, synced_rev = rev + 1";
// The subquery finds no row for an absent parent, an unknown one or the folder itself, and the
// folder then lands at the top.
constexpr const char* kFolderParent =
    "UPDATE folders SET parent_id = (SELECT id FROM folders WHERE id = ? AND id <> ?), " BUMP " WHERE id = ?";
constexpr const char* kDeletePrompt = "DELETE FROM prompts WHERE id = ?";
constexpr const char* kPromptTexts =
    "SELECT content, updated_at, title, description, tags_json FROM prompts WHERE id = ?";
constexpr const char* kKeepLocalText =
    "INSERT INTO prompt_versions (id, prompt_id, content, created_at, synced) VALUES (?, ?, ?, ?, 0)";
// The folder is looked up rather than stored as given, so an unknown folder id becomes NULL and
// the prompt lands at the top. As with folders, both revision columns end equal.
constexpr const char* kUpsertPrompt =
    "INSERT INTO prompts (id, title, content, description, folder_id, tags_json, is_favorite, use_count,\n"
    "                              last_used_at, created_at, updated_at, modified_at, rev, synced_rev)\n"
    "         VALUES (?, ?, ?, ?, (SELECT id FROM folders WHERE id = ?), ?, ?, ?, ?, ?, ?, ?, 1, 1)\n"
    "         ON CONFLICT(id) DO UPDATE SET title = excluded.title, content = excluded.content,\n"
    "           description = excluded.description, folder_id = excluded.folder_id, tags_json = excluded.tags_json,\n"
    "           is_favorite = excluded.is_favorite, use_count = excluded.use_count, last_used_at = excluded.last_used_at,\n"
    "           updated_at = excluded.updated_at, modified_at = excluded.modified_at, rev = rev + 1, synced_rev = rev + 1";
// Selecting from prompts makes a version of an unknown prompt insert nothing, and OR IGNORE does
// the same for a version id already stored. Both cases report 0 changed rows, which version()
// relies on.
constexpr const char* kInsertVersion =
    "INSERT OR IGNORE INTO prompt_versions (id, prompt_id, content, created_at, synced)\n"
    "             SELECT ?, id, ?, ?, 1 FROM prompts WHERE id = ?";
// The id breaks ties between equal times, so the choice of what to keep does not vary from run to
// run.
constexpr const char* kPruneVersions =
    "DELETE FROM prompt_versions WHERE prompt_id = ?1 AND id NOT IN (\n"
    "           SELECT id FROM prompt_versions WHERE prompt_id = ?1 ORDER BY created_at DESC, id DESC LIMIT ?2)";
constexpr const char* kStoreCursor = "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)";
// A folder this computer deleted and has not told the service of yet.
constexpr const char* kDeletedHere =
    "SELECT 1 FROM sync_tombstones WHERE kind = 'folder' AND id = ?1 AND NOT EXISTS (SELECT 1 FROM folders WHERE id = ?1)";
constexpr const char* kFolderAgain = "UPDATE folders SET rev = rev + 1 WHERE id = ?";
constexpr const char* kPromptAgain = "UPDATE prompts SET rev = rev + 1 WHERE id = ?";

#undef BUMP

struct LocalState {
  std::int64_t rev = 0;
  std::int64_t synced_rev = 0;
  std::string modified_at;  // NULL reads as ""
  bool dirty() const { return rev != synced_rev; }
};

// A text the push cut (a title, description or folder name over its limit) comes back as its
// first characters; the full local text stays rather than the cut one.
bool is_local_cut(const std::string& local, const std::string& remote, std::size_t limit) {
  // With a limit of 5, local "abcdefg" and remote "abcde" match, so the local text stays. A remote
  // "abcd" is a real edit, being under the limit, and a local "abcde" has nothing more to save.
  return char_count(remote) == limit && char_count(local) > limit && first_chars(local, limit) == remote;
}

// Every statement of the apply, prepared once on its connection.
class Apply {
 public:
  explicit Apply(sql::Connection& c)
      : folder_state_(c.prepare(kFolderState)),
        prompt_state_(c.prepare(kPromptState)),
        tombstone_time_(c.prepare(kTombstoneTime)),
        delete_tombstone_(c.prepare(kDeleteTombstone)),
        move_folder_prompts_(c.prepare(kMoveFolderPrompts)),
        move_folder_children_(c.prepare(kMoveFolderChildren)),
        delete_folder_(c.prepare(kDeleteFolder)),
        folder_name_(c.prepare(kFolderName)),
        upsert_folder_(c.prepare(kUpsertFolder)),
        folder_parent_(c.prepare(kFolderParent)),
        delete_prompt_(c.prepare(kDeletePrompt)),
        prompt_texts_(c.prepare(kPromptTexts)),
        keep_local_text_(c.prepare(kKeepLocalText)),
        upsert_prompt_(c.prepare(kUpsertPrompt)),
        insert_version_(c.prepare(kInsertVersion)),
        prune_versions_(c.prepare(kPruneVersions)),
        store_cursor_(c.prepare(kStoreCursor)),
        deleted_here_(c.prepare(kDeletedHere)),
        folder_again_(c.prepare(kFolderAgain)),
        prompt_again_(c.prepare(kPromptAgain)) {}

  // Call once per object, since the counts and lists are never cleared. Each loop goes through all
  // pages before the next starts, so a prompt on the first page can refer to a folder on the last.
  ApplyCounts run(const std::vector<PullPage>& pages, std::int64_t cursor) {
    for (const PullPage& page : pages)
      for (const FolderDto& f : page.folders) folder(f);
    // Parents wait until every folder is written, because a child may arrive before its parent and
    // the lookup would then give NULL.
    for (const auto& [id, parent] : parents_) folder_parent(id, parent);
    for (const PullPage& page : pages)
      for (const PromptDto& p : page.prompts) prompt(p);
    for (const PullPage& page : pages)
      for (const VersionDto& v : page.versions) version(v);
    // Pruning waits for the last version, so the newest are chosen from the full set whatever
    // order they came in.
    for (const std::string& id : pruned_) prune_versions(id);
    // The cursor is stored in the same transaction as the rows: a rollback leaves the old one, and
    // the same changes can be pulled again.
    store_cursor_.bind_text(1, "sync_cursor");
    store_cursor_.bind_text(2, std::to_string(cursor));
    run_step(store_cursor_);
    return counts_;
  }

 private:
  std::optional<LocalState> local_row_state(sql::Statement& s, const std::string& id) {
    s.bind_text(1, id);
    std::optional<LocalState> state;
    if (s.step()) state = LocalState{s.column_int(0), s.column_int(1), column_text(s, 2)};
    // The reset comes after the columns are copied out and readies the statement for the next id.
    s.reset();
    return state;
  }

  // The local-newer rule: a dirty local row changed after the remote record keeps it out.
  static bool local_is_newer(const std::optional<LocalState>& local, const std::string& m) {
    // No row, or a clean row, is never newer, even if its modified_at is later: it has no unpushed
    // edit to lose.
    return local && local->dirty() && is_later(local->modified_at, m);
  }

  void delete_tombstone(std::string_view kind, const std::string& id) {
    delete_tombstone_.bind_text(1, kind);
    delete_tombstone_.bind_text(2, id);
    run_step(delete_tombstone_);
  }

  // A local deletion later than the remote change wins and stays; otherwise it goes.
  bool tombstone_wins(std::string_view kind, const std::string& id, const std::string& m) {
    tombstone_time_.bind_text(1, kind);
    tombstone_time_.bind_text(2, id);
    std::optional<std::string> deleted_at;
    if (tombstone_time_.step()) deleted_at = column_opt_text(tombstone_time_, 0);
    tombstone_time_.reset();
    if (!deleted_at) return false;
    // A deletion here at 10:00 beats a remote change from 09:00. Against one from 11:00 the
    // tombstone is removed, so the record can be written and the old deletion is not pushed over
    // it.
    if (is_later(*deleted_at, m)) return true;
    delete_tombstone(kind, id);
    return false;
  }

  void folder(const FolderDto& f) {
    const std::string m = wire_timestamp(f.modified_at);
    const auto local = local_row_state(folder_state_, f.id);
    // Tested before the remote deletion, so a newer unpushed edit here also survives a deletion
    // made elsewhere.
    if (local_is_newer(local, m)) return;
    if (f.deleted_at) {
      if (local) {
        // The order matters: prompts and child folders read this folder's parent_id to move up, so
        // its row is deleted last.
        for (sql::Statement* s : {&move_folder_prompts_, &move_folder_children_, &delete_folder_}) {
          s->bind_text(1, f.id);
          run_step(*s);
        }
        ++counts_.pulled;
      }
      // This follows the delete, which leaves a tombstone of its own. It also runs when there was
      // no row, as a deletion both sides know of need not be pushed.
      delete_tombstone("folder", f.id);
      return;
    }
    if (tombstone_wins("folder", f.id, m)) return;
    std::string name = f.name;
    // Only a name exactly at the limit can be a cut one, so other names skip the read.
    if (local && char_count(name) == kMaxFolderNameChars) {
      folder_name_.bind_text(1, f.id);
      if (folder_name_.step()) {
        std::string stored = column_text(folder_name_, 0);
        if (is_local_cut(stored, name, kMaxFolderNameChars)) name = std::move(stored);
      }
      folder_name_.reset();
    }
    upsert_folder_.bind_text(1, f.id);
    upsert_folder_.bind_text(2, name);
    upsert_folder_.bind_text(3, wire_timestamp(f.created_at));
    upsert_folder_.bind_text(4, m);
    run_step(upsert_folder_);
    ++counts_.pulled;
    // Reached only for a folder just written; one kept out above also keeps its local parent.
    parents_.emplace_back(f.id, f.parent_id);
  }

  // The dirty mark has to come last. A new folder goes from rev 1, synced_rev 1 to 2 and 2 with
  // its parent set, then to 3 and 2 if that parent was deleted here, which leaves it waiting to be
  // pushed.
  void folder_parent(const std::string& id, const std::optional<std::string>& parent) {
    bind_opt_text(folder_parent_, 1, parent);
    folder_parent_.bind_text(2, id);
    folder_parent_.bind_text(3, id);
    run_step(folder_parent_);
    if (parent && deleted_here(*parent)) goes_up_again(folder_again_, id);
  }

  // A record pulled into a folder this computer deleted lands at the top, as the deletion moved
  // what the folder held; should the folder come back (a newer change elsewhere beats the
  // deletion), the record would stay at the top here and in the folder everywhere else.
  bool deleted_here(const std::string& folder) {
    deleted_here_.bind_text(1, folder);
    const bool deleted = deleted_here_.step();
    deleted_here_.reset();
    return deleted;
  }

  // Raising rev alone makes the row a change of this computer's: the move to the top goes up.
  static void goes_up_again(sql::Statement& s, const std::string& id) {
    s.bind_text(1, id);
    run_step(s);
  }

  struct LocalTexts {
    std::string content, updated_at, title, description, tags_json;
  };

  // The caller has already seen the row in this transaction, so a missing one means something is
  // badly wrong. Throwing SqlError rolls the whole apply back and reaches the caller as an error
  // text.
  LocalTexts local_texts(const std::string& id) {
    prompt_texts_.bind_text(1, id);
    if (!prompt_texts_.step()) {
      prompt_texts_.reset();
      throw sql::SqlError("the prompt being replaced has no row", 0);
    }
    LocalTexts t{column_text(prompt_texts_, 0), column_text(prompt_texts_, 1), column_text(prompt_texts_, 2),
                 column_text(prompt_texts_, 3), column_text(prompt_texts_, 4)};
    prompt_texts_.reset();
    return t;
  }

  void prompt(const PromptDto& p) {
    const std::string m = wire_timestamp(p.modified_at);
    const auto local = local_row_state(prompt_state_, p.id);
    if (local_is_newer(local, m)) return;
    if (p.deleted_at) {
      if (local) {
        delete_prompt_.bind_text(1, p.id);
        run_step(delete_prompt_);
        ++counts_.pulled;
      }
      delete_tombstone("prompt", p.id);
      return;
    }
    if (tombstone_wins("prompt", p.id, m)) return;

    const std::vector<std::string> tags = normalize_tags(p.tags);
    std::string title = p.title, description = p.description, tags_json = tags_text(tags);
    if (local) {
      // Read before the upsert, which overwrites these texts.
      LocalTexts stored = local_texts(p.id);
      // The replaced content becomes a version even when the row was clean, but only a dirty row
      // counts as a conflict. If just the title or tags differ, no version is made.
      if (stored.content != p.content) {
        keep_local_text_.bind_text(1, new_sync_id());
        keep_local_text_.bind_text(2, p.id);
        keep_local_text_.bind_text(3, stored.content);
        keep_local_text_.bind_text(4, wire_timestamp(stored.updated_at));
        run_step(keep_local_text_);
        // Pruned at once, so the kept text takes its place among the newest by its own updated_at,
        // not by the time of this pull.
        prune_versions(p.id);
        if (local->dirty()) ++counts_.conflicts;
      }
      if (is_local_cut(stored.title, title, kMaxTitleChars)) title = std::move(stored.title);
      if (is_local_cut(stored.description, description, kMaxDescriptionChars))
        description = std::move(stored.description);
      // Tags that match once normalized keep their stored JSON as it is written.
      if (normalize_tags(stored_tags(stored.tags_json)) == tags) tags_json = std::move(stored.tags_json);
    }
    upsert_prompt_.bind_text(1, p.id);
    upsert_prompt_.bind_text(2, title);
    upsert_prompt_.bind_text(3, p.content);
    upsert_prompt_.bind_text(4, description);
    bind_opt_text(upsert_prompt_, 5, p.folder_id);
    upsert_prompt_.bind_text(6, tags_json);
    upsert_prompt_.bind_int(7, p.is_favorite ? 1 : 0);
    upsert_prompt_.bind_int(8, p.use_count);
    bind_opt_text(upsert_prompt_, 9, wire_timestamp_opt(p.last_used_at));
    upsert_prompt_.bind_text(10, wire_timestamp(p.created_at));
    upsert_prompt_.bind_text(11, wire_timestamp(p.updated_at));
    upsert_prompt_.bind_text(12, m);
    run_step(upsert_prompt_);
    // Must follow the upsert, which would otherwise make the row clean again and lose the mark.
    if (p.folder_id && deleted_here(*p.folder_id)) goes_up_again(prompt_again_, p.id);
    ++counts_.pulled;
  }

  void version(const VersionDto& v) {
    insert_version_.bind_text(1, v.id);
    insert_version_.bind_text(2, v.content);
    insert_version_.bind_text(3, wire_timestamp(v.created_at));
    insert_version_.bind_text(4, v.prompt_id);
    // A version already stored, or one whose prompt is not here, is neither counted nor a reason
    // to prune.
    if (run_step(insert_version_) == 0) return;
    ++counts_.pulled;
    pruned_.insert(v.prompt_id);
  }

  void prune_versions(const std::string& prompt_id) {
    prune_versions_.bind_text(1, prompt_id);
    prune_versions_.bind_int(2, kVersionCap);
    run_step(prune_versions_);
  }

  // Shared by all records of the run, so each use must end in a reset before the next one binds
  // its values.
  sql::Statement folder_state_, prompt_state_, tombstone_time_, delete_tombstone_, move_folder_prompts_,
      move_folder_children_, delete_folder_, folder_name_, upsert_folder_, folder_parent_, delete_prompt_,
      prompt_texts_, keep_local_text_, upsert_prompt_, insert_version_, prune_versions_, store_cursor_, deleted_here_,
      folder_again_, prompt_again_;
  ApplyCounts counts_;
  // Folder id and remote parent in order of arrival; if a folder comes twice, the later parent is
  // applied last and stands.
  std::vector<std::pair<std::string, std::optional<std::string>>> parents_;
  // Prompts that gained a version; being a set, it has each pruned once however many arrived.
  std::unordered_set<std::string> pruned_;
};

}  // namespace

asio::awaitable<std::expected<ApplyCounts, std::string>> apply_pull_pages(sql::SqlitePool& pool,
                                                                         std::vector<PullPage> pages,
                                                                         std::int64_t cursor) {
  // The pages belong to the work itself: a cancelled pass may stop awaiting it while it runs.
  auto apply = [pages = std::make_shared<const std::vector<PullPage>>(std::move(pages)),
                cursor](sql::Connection& c) { return Apply(c).run(*pages, cursor); };
  co_return co_await in_transaction(pool, std::move(apply));
}

}  // namespace vespra::sync
