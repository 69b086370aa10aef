#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

// The records sync exchanges with the API service. Written compact, every field in its order and
// absent optionals as null; read strictly (a key twice, a required field missing or null, a wrong
// type, a fraction or an integer outside 64 bits makes the whole answer unreadable).
namespace vespra::sync {

struct PromptDto {
  std::string id;
  std::string title;
  std::string content;
  std::string description;
  std::optional<std::string> folder_id;  // "folderId"
  std::vector<std::string> tags;
  bool is_favorite = false;     // "isFavorite"
  std::int64_t use_count = 0;   // "useCount"
  std::optional<std::string> last_used_at;  // "lastUsedAt"
  std::string created_at;       // "createdAt"
  std::string updated_at;       // "updatedAt"
  std::string modified_at;      // "modifiedAt"
  std::optional<std::string> deleted_at;  // "deletedAt": deleted on the service
  bool operator==(const PromptDto&) const = default;
};

struct FolderDto {
  std::string id;
  std::string name;
  std::optional<std::string> parent_id;  // "parentId": none is top level
  std::string created_at;
  std::string modified_at;
  std::optional<std::string> deleted_at;
  bool operator==(const FolderDto&) const = default;
};

struct VersionDto {
  std::string id;
  std::string prompt_id;  // "promptId"
  std::string content;
  std::string created_at;
  bool operator==(const VersionDto&) const = default;
};

// One local deletion (written only).
struct TombstoneDto {
  std::string kind;  // "prompt" or "folder"
  std::string id;
  std::string deleted_at;
  bool operator==(const TombstoneDto&) const = default;
};

struct PushBody {
  std::vector<FolderDto> folders;
  std::vector<PromptDto> prompts;
  std::vector<VersionDto> versions;
  std::vector<TombstoneDto> deleted;
};

struct PushResponse {
  std::vector<std::string> rejected;  // ids the service refused
};

struct PullPage {
  std::int64_t cursor = 0;  // to ask with next
  bool has_more = false;    // "hasMore"
  std::vector<FolderDto> folders;
  std::vector<PromptDto> prompts;
  std::vector<VersionDto> versions;
};

// What one pass did, for the page.
struct SyncSummary {
  std::uint64_t pushed = 0;
  std::uint64_t pulled = 0;
  std::uint64_t conflicts = 0;
  std::uint64_t too_large = 0;  // "tooLarge"
  std::int64_t pending = 0;
  bool operator==(const SyncSummary&) const = default;
};

// {"folders","prompts","versions","deleted"} as compact JSON text.
std::string write_push_body(const PushBody& body);

// The reader's description of what is wrong on failure.
std::expected<PushResponse, std::string> read_push_response(std::string_view text);
std::expected<PullPage, std::string> read_pull_page(std::string_view text);

// {"pushed","pulled","conflicts","tooLarge","pending"} in that order.
OrderedJson to_json(const SyncSummary& summary);

}  // namespace vespra::sync
