/*
 * Converts library rows into the records that go over the wire, and tag lists to and from their
 * stored JSON text. The record builders fit values to the wire by cutting texts, rewriting times
 * and filtering folder ids; they do not check the row's own id or the content length, which the
 * push code does before calling them.
 */
#include "sync/row_records.h"

#include "platform/json_text_writer.h"
#include "sync/timestamps.h"
#include "sync/wire_helpers.h"

namespace vespra::sync {

std::vector<std::string> stored_tags(std::string_view tags_json) {
  // Parsing without exceptions turns malformed text into a discarded value, which is not an array
  // and so gives no tags.
  const Json value = Json::parse(tags_json, nullptr, false);
  std::vector<std::string> tags;
  if (!value.is_array()) return tags;
  for (const Json& tag : value) {
    // One element that is not a string voids the whole list: ["a", 1] gives no tags, not just "a".
    if (!tag.is_string()) return {};
    tags.push_back(tag.get<std::string>());
  }
  return tags;
}

std::string tags_text(const std::vector<std::string>& tags) {
  std::string out = "[";
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, tags[i]);
  }
  out += ']';
  return out;
}

FolderDto folder_record(const FolderRow& row) {
  FolderDto f;
  f.id = row.id;
  f.name = first_chars(row.name, kMaxFolderNameChars);
  f.parent_id = uuid_or_none(row.parent_id);
  f.created_at = wire_timestamp(row.created_at);
  // A folder without a modified time counts as last changed when it was created.
  f.modified_at = wire_timestamp(row.modified_at.value_or(row.created_at));
  return f;
}

PromptDto prompt_record(const PromptRow& row) {
  PromptDto p;
  p.id = row.id;
  p.title = first_chars(row.title, kMaxTitleChars);
  p.content = row.content;
  p.description = first_chars(row.description, kMaxDescriptionChars);
  p.folder_id = uuid_or_none(row.folder_id);
  p.tags = normalize_tags(stored_tags(row.tags_json));
  p.is_favorite = row.is_favorite != 0;
  p.use_count = row.use_count < 0 ? 0 : row.use_count;
  p.last_used_at = wire_timestamp_opt(row.last_used_at);
  p.created_at = wire_timestamp(row.created_at);
  p.updated_at = wire_timestamp(row.updated_at);
  // The fallback here is updated_at, not created_at as for folders.
  p.modified_at = wire_timestamp(row.modified_at.value_or(row.updated_at));
  return p;
}

VersionDto version_record(const VersionRow& row) {
  return {row.id, row.prompt_id, row.content, wire_timestamp(row.created_at)};
}

TombstoneDto tombstone_record(const TombstoneRow& row) {
  return {row.kind, row.id, wire_timestamp(row.deleted_at)};
}

}  // namespace vespra::sync
