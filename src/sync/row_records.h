#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "sync/wire_records.h"

// Library rows as the push reads them, and the records they become. Texts are cut only on the
// way out; the stored rows keep them whole.
namespace vespra::sync {

inline constexpr std::size_t kMaxTitleChars = 500;
inline constexpr std::size_t kMaxDescriptionChars = 4'000;
inline constexpr std::size_t kMaxFolderNameChars = 200;

struct FolderRow {
  std::string id;
  std::string name;
  std::optional<std::string> parent_id;
  std::string created_at;
  std::optional<std::string> modified_at;
  std::int64_t rev = 0;
};

struct PromptRow {
  std::string id;
  std::string title;
  std::string content;
  std::string description;
  std::optional<std::string> folder_id;
  std::string tags_json;
  std::int64_t is_favorite = 0;
  std::int64_t use_count = 0;
  std::optional<std::string> last_used_at;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> modified_at;
  std::int64_t rev = 0;
};

struct VersionRow {
  std::string id;
  std::string prompt_id;
  std::string content;
  std::string created_at;
};

struct TombstoneRow {
  std::string kind;
  std::string id;
  std::string deleted_at;
};

FolderDto folder_record(const FolderRow& row);
PromptDto prompt_record(const PromptRow& row);
VersionDto version_record(const VersionRow& row);
TombstoneDto tombstone_record(const TombstoneRow& row);

// `tags_json` read as a JSON list of texts; anything else counts as the empty list.
std::vector<std::string> stored_tags(std::string_view tags_json);
// The compact JSON array text of the tags after normalize_tags.
std::string tags_text(const std::vector<std::string>& tags);

}  // namespace vespra::sync
