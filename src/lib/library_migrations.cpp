/*
 * Holds the SQL of the library's schema steps and hands them over as one ordered list. Each step
 * relies on the tables the earlier ones left: step 2 rebuilds prompt_versions and runs, step 4
 * turns folder texts into rows, and step 6 adds sync columns to prompts, folders and
 * prompt_versions. The step 6 update triggers count a write as an edit when it leaves rev,
 * synced_rev and modified_at alone, and then raise rev by one. A write that changes one of those
 * three is taken as bookkeeping and passes unchanged. Deleting a prompt or folder leaves a
 * tombstone only if its synced_rev is above 0.
 */
#include "lib/library_migrations.h"

namespace vespra {

namespace {

// Tables exist already in libraries made before migrations were recorded; keep them as they are.
constexpr const char* kInitialSchema = R"sql(
CREATE TABLE IF NOT EXISTS prompts (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL DEFAULT '',
  folder TEXT NOT NULL DEFAULT 'Uncategorized',
  tags_json TEXT NOT NULL DEFAULT '[]',
  description TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS prompt_versions (
  id TEXT PRIMARY KEY,
  prompt_id TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS runs (
  id TEXT PRIMARY KEY,
  prompt_id TEXT NOT NULL DEFAULT '',
  prompt_title TEXT NOT NULL DEFAULT '',
  filled_prompt TEXT NOT NULL DEFAULT '',
  variables_json TEXT NOT NULL DEFAULT '{}',
  results_json TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL DEFAULT ''
);
)sql";

// SQLite cannot add a reference to an existing column, so both tables are rebuilt. Versions of
// prompts that are gone are dropped; runs are kept, pointing at no prompt.
constexpr const char* kCascade = R"sql(
CREATE TABLE prompt_versions_v2 (
  id TEXT PRIMARY KEY,
  prompt_id TEXT NOT NULL REFERENCES prompts(id) ON DELETE CASCADE,
  content TEXT NOT NULL,
  created_at TEXT NOT NULL
);
INSERT INTO prompt_versions_v2 (id, prompt_id, content, created_at)
  SELECT id, prompt_id, content, created_at FROM prompt_versions
  WHERE prompt_id IN (SELECT id FROM prompts);
DROP TABLE prompt_versions;
ALTER TABLE prompt_versions_v2 RENAME TO prompt_versions;
CREATE INDEX idx_prompt_versions_prompt ON prompt_versions (prompt_id, created_at);

CREATE TABLE runs_v2 (
  id TEXT PRIMARY KEY,
  prompt_id TEXT DEFAULT NULL REFERENCES prompts(id) ON DELETE CASCADE,
  prompt_title TEXT NOT NULL DEFAULT '',
  filled_prompt TEXT NOT NULL DEFAULT '',
  variables_json TEXT NOT NULL DEFAULT '{}',
  results_json TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL
);
INSERT INTO runs_v2 (id, prompt_id, prompt_title, filled_prompt, variables_json, results_json, created_at)
  SELECT id, CASE WHEN prompt_id IN (SELECT id FROM prompts) THEN prompt_id END,
         prompt_title, filled_prompt, variables_json, results_json, created_at
  FROM runs;
DROP TABLE runs;
ALTER TABLE runs_v2 RENAME TO runs;
CREATE INDEX idx_runs_prompt ON runs (prompt_id);
CREATE INDEX idx_runs_created ON runs (created_at);
)sql";

// This has to follow step 2: that step copies runs through a fixed column list, so a params_json
// added earlier would be lost in the rebuild. SQLite accepts a new NOT NULL column on a table only
// with a non-null default, and the runs already stored read back as '{}'.
constexpr const char* kRunParams = R"sql(
ALTER TABLE runs ADD COLUMN params_json TEXT NOT NULL DEFAULT '{}';
)sql";

// Folder texts become folder rows. The random part of each id is materialised once per folder so
// every piece of the UUID comes from the same 32 digits.
constexpr const char* kFolders = R"sql(
CREATE TABLE folders (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  parent_id TEXT DEFAULT NULL REFERENCES folders(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX idx_folders_parent ON folders (parent_id);
ALTER TABLE prompts ADD COLUMN folder_id TEXT DEFAULT NULL REFERENCES folders(id) ON DELETE SET NULL;
ALTER TABLE prompts ADD COLUMN is_favorite INTEGER NOT NULL DEFAULT 0;
ALTER TABLE prompts ADD COLUMN use_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE prompts ADD COLUMN last_used_at TEXT DEFAULT NULL;
WITH named AS MATERIALIZED (
       SELECT trim(folder) AS name, MIN(created_at) AS created_at
       FROM prompts
       WHERE trim(folder) NOT IN ('', 'Uncategorized')
       GROUP BY trim(folder)),
     keyed AS MATERIALIZED (
       SELECT lower(hex(randomblob(16))) AS h, name, created_at FROM named)
INSERT INTO folders (id, name, parent_id, created_at)
  SELECT substr(h, 1, 8) || '-' || substr(h, 9, 4) || '-4' || substr(h, 14, 3) || '-8' || substr(h, 18, 3)
           || '-' || substr(h, 21, 12),
         name, NULL, created_at
  FROM keyed;
UPDATE prompts SET folder_id = (SELECT f.id FROM folders f WHERE f.name = trim(prompts.folder));
CREATE INDEX idx_prompts_folder ON prompts (folder_id);
)sql";

// A batch has its own columns for the prompt title, dataset name and rows, so deleting the prompt
// or dataset only clears the reference and leaves those values readable. Cells go with their
// batch. These actions, like the cascades of step 2, take effect only on connections with foreign
// keys switched on. The four-part primary key allows one cell per batch, variant, row and model,
// and since it starts with batch_id it also serves lookups by batch. An unrated cell passes the
// rating check because a CHECK rejects only false and NULL gives NULL; 1 and 5 pass, 0 and 6 fail.
constexpr const char* kEvaluation = R"sql(
CREATE TABLE datasets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  columns_json TEXT NOT NULL DEFAULT '[]',
  rows_json TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE batches (
  id TEXT PRIMARY KEY,
  prompt_id TEXT DEFAULT NULL REFERENCES prompts(id) ON DELETE SET NULL,
  prompt_title TEXT NOT NULL DEFAULT '',
  variants_json TEXT NOT NULL DEFAULT '[]',
  dataset_id TEXT DEFAULT NULL REFERENCES datasets(id) ON DELETE SET NULL,
  dataset_name TEXT NOT NULL DEFAULT '',
  rows_json TEXT NOT NULL DEFAULT '[]',
  models_json TEXT NOT NULL DEFAULT '[]',
  params_json TEXT NOT NULL DEFAULT '{}',
  concurrency INTEGER NOT NULL DEFAULT 4,
  status TEXT NOT NULL DEFAULT 'running',
  created_at TEXT NOT NULL,
  finished_at TEXT DEFAULT NULL
);
CREATE INDEX idx_batches_created ON batches (created_at);
CREATE INDEX idx_batches_prompt ON batches (prompt_id);
CREATE TABLE batch_cells (
  batch_id TEXT NOT NULL REFERENCES batches(id) ON DELETE CASCADE,
  variant INTEGER NOT NULL,
  row_index INTEGER NOT NULL,
  model_key TEXT NOT NULL,
  result_json TEXT DEFAULT NULL,
  rating INTEGER DEFAULT NULL CHECK (rating BETWEEN 1 AND 5),
  note TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL,
  PRIMARY KEY (batch_id, variant, row_index, model_key)
);
)sql";

// The stamping runs before the triggers exist, so existing rows end at rev 1, never synced.
constexpr const char* kSyncTracking = R"sql(
ALTER TABLE prompts ADD COLUMN modified_at TEXT DEFAULT NULL;
ALTER TABLE prompts ADD COLUMN rev INTEGER NOT NULL DEFAULT 1;
ALTER TABLE prompts ADD COLUMN synced_rev INTEGER NOT NULL DEFAULT 0;
UPDATE prompts SET modified_at = CASE
    WHEN id LIKE '9a7c3e10-5b2d-4f6e-8a31-%' AND updated_at = created_at THEN '2026-01-01T00:00:00.000Z'
    ELSE updated_at
  END;
ALTER TABLE folders ADD COLUMN modified_at TEXT DEFAULT NULL;
ALTER TABLE folders ADD COLUMN rev INTEGER NOT NULL DEFAULT 1;
ALTER TABLE folders ADD COLUMN synced_rev INTEGER NOT NULL DEFAULT 0;
UPDATE folders SET modified_at = CASE
    WHEN id = '9a7c3e10-5b2d-4f6e-8a31-000000000001' THEN '2026-01-01T00:00:00.000Z'
    ELSE created_at
  END;
ALTER TABLE prompt_versions ADD COLUMN synced INTEGER NOT NULL DEFAULT 0;
CREATE TABLE sync_tombstones (
  kind TEXT NOT NULL,
  id TEXT NOT NULL,
  deleted_at TEXT NOT NULL,
  PRIMARY KEY (kind, id)
);

CREATE TRIGGER prompts_sync_insert AFTER INSERT ON prompts
FOR EACH ROW WHEN NEW.modified_at IS NULL
BEGIN
  UPDATE prompts SET modified_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), rev = NEW.rev + 1
  WHERE id = NEW.id;
END;
CREATE TRIGGER prompts_sync_update AFTER UPDATE ON prompts
FOR EACH ROW WHEN NEW.rev IS OLD.rev AND NEW.synced_rev IS OLD.synced_rev AND NEW.modified_at IS OLD.modified_at
BEGIN
  UPDATE prompts SET modified_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), rev = OLD.rev + 1
  WHERE id = NEW.id;
END;
CREATE TRIGGER prompts_sync_delete AFTER DELETE ON prompts
FOR EACH ROW WHEN OLD.synced_rev > 0
BEGIN
  INSERT OR REPLACE INTO sync_tombstones (kind, id, deleted_at)
  VALUES ('prompt', OLD.id, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
END;

CREATE TRIGGER folders_sync_insert AFTER INSERT ON folders
FOR EACH ROW WHEN NEW.modified_at IS NULL
BEGIN
  UPDATE folders SET modified_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), rev = NEW.rev + 1
  WHERE id = NEW.id;
END;
CREATE TRIGGER folders_sync_update AFTER UPDATE ON folders
FOR EACH ROW WHEN NEW.rev IS OLD.rev AND NEW.synced_rev IS OLD.synced_rev AND NEW.modified_at IS OLD.modified_at
BEGIN
  UPDATE folders SET modified_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), rev = OLD.rev + 1
  WHERE id = NEW.id;
END;
CREATE TRIGGER folders_sync_delete AFTER DELETE ON folders
FOR EACH ROW WHEN OLD.synced_rev > 0
BEGIN
  INSERT OR REPLACE INTO sync_tombstones (kind, id, deleted_at)
  VALUES ('folder', OLD.id, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
END;
)sql";

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. A schema change goes in as a new entry at the end with the next version number. In
// step 6, prompts whose id has the fixed prefix and whose two times still match get one constant
// modified_at, the same in every library; once edited, such a prompt keeps its own updated_at.
const sql::Migrations& library_migrations() {
  // Step 4 builds each folder id from 32 hex digits, skipping digits 13 and 17 in favour of a
  // fixed 4 and 8, the version and variant marks of a random UUID:
  // 00112233445566778899aabbccddeeff gives 00112233-4455-4677-8899-aabbccddeeff. Folder texts are
  // grouped after trimming, so ' Work ' and 'Work' share one row with the earliest created_at.
  // Blank and 'Uncategorized' texts get no row, so the lookup finds nothing and folder_id stays
  // NULL.
  static const sql::Migrations list = {
      {1, "initial schema", kInitialSchema, sql::MigrationKind::Up},
      {2, "versions and runs cascade with their prompt", kCascade, sql::MigrationKind::Up},
      {3, "runs keep their parameters", kRunParams, sql::MigrationKind::Up},
      {4, "folders table, favorites and use counts", kFolders, sql::MigrationKind::Up},
      {5, "datasets, batches and rated batch cells", kEvaluation, sql::MigrationKind::Up},
      {6, "sync change tracking", kSyncTracking, sql::MigrationKind::Up},
  };
  return list;
}

}  // namespace vespra
