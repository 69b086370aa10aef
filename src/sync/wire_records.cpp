/*
 * Turns push bodies into JSON text and parses the service's answers into structs. Writing goes
 * through a small Writer that appends to one string and tracks where commas belong, with one write
 * function per record type. Reading runs on json::ObjectReader: field helpers check each value's
 * type, fill functions map keys to members, and record_item turns a fill function into a reader
 * for one list item. A fault is an optional message, and none means the value was accepted.
 */
#include "sync/wire_records.h"

#include <fmt/format.h>

#include <limits>

#include "platform/json_reader.h"
#include "platform/json_text_writer.h"

namespace vespra::sync {
namespace {

using Fault = std::optional<std::string>;

// ---- writing ----

class Writer {
 public:
  // Holds a reference, so the string must outlive the Writer.
  explicit Writer(std::string& out) : out_(out) {}

  void open() { out_ += '{'; first_ = true; }
  // Clearing first_ here makes the next key of the enclosing object start with a comma; after a
  // nested object, that key isn't the first any more.
  void close() { out_ += '}'; first_ = false; }
  // Keys are appended without escaping, so they must be plain names that need none; values go
  // through append_json_string instead.
  void key(std::string_view k) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += k;
    out_ += "\":";
  }
  void text(std::string_view k, std::string_view v) {
    key(k);
    append_json_string(out_, v);
  }
  void opt_text(std::string_view k, const std::optional<std::string>& v) {
    key(k);
    if (v) append_json_string(out_, *v);
    else out_ += "null";
  }
  void boolean(std::string_view k, bool v) {
    key(k);
    out_ += v ? "true" : "false";
  }
  void integer(std::string_view k, std::int64_t v) {
    key(k);
    append_json_number(out_, v);
  }
  void texts(std::string_view k, const std::vector<std::string>& v) {
    key(k);
    out_ += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out_ += ',';
      append_json_string(out_, v[i]);
    }
    out_ += ']';
  }
  template <class T, class Each>
  void list(std::string_view k, const std::vector<T>& items, Each each) {
    // The items share this Writer and its one first_ flag: open sets it for each item, and close
    // hands it back cleared. Two items come out as "k":[{...},{...}], an empty vector as "k":[].
    key(k);
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out_ += ',';
      open();
      each(*this, items[i]);
      close();
    }
    out_ += ']';
    first_ = false;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

void write_folder(Writer& w, const FolderDto& f) {
  w.text("id", f.id);
  w.text("name", f.name);
  w.opt_text("parentId", f.parent_id);
  w.text("createdAt", f.created_at);
  w.text("modifiedAt", f.modified_at);
  w.opt_text("deletedAt", f.deleted_at);
}

void write_prompt(Writer& w, const PromptDto& p) {
  w.text("id", p.id);
  w.text("title", p.title);
  w.text("content", p.content);
  w.text("description", p.description);
  w.opt_text("folderId", p.folder_id);
  w.texts("tags", p.tags);
  w.boolean("isFavorite", p.is_favorite);
  w.integer("useCount", p.use_count);
  w.opt_text("lastUsedAt", p.last_used_at);
  w.text("createdAt", p.created_at);
  w.text("updatedAt", p.updated_at);
  w.text("modifiedAt", p.modified_at);
  w.opt_text("deletedAt", p.deleted_at);
}

void write_version(Writer& w, const VersionDto& v) {
  w.text("id", v.id);
  w.text("promptId", v.prompt_id);
  w.text("content", v.content);
  w.text("createdAt", v.created_at);
}

void write_tombstone(Writer& w, const TombstoneDto& t) {
  w.text("kind", t.kind);
  w.text("id", t.id);
  w.text("deletedAt", t.deleted_at);
}

// ---- reading ----

Fault read_i64(const Json& v, std::int64_t& out) {
  // This test comes first because is_number_integer also holds for unsigned values. Without the
  // range check, 9223372036854775808 (one above the signed maximum) would turn negative in the
  // cast.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fmt::format("invalid value: integer `{}`, expected i64", u);
    out = static_cast<std::int64_t>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
    return std::nullopt;
  }
  // Strings, null and numbers held as floating point, such as 1.5, end up here.
  return json::invalid_type(v, "i64");
}

void integer(json::ObjectReader& r, std::string_view key, std::int64_t& out) {
  r.field(key, true, [&](const Json& v) { return read_i64(v, out); });
}

void boolean(json::ObjectReader& r, std::string_view key, bool& out) {
  r.field(key, true, [&](const Json& v) -> Fault {
    // Nothing is converted: 0, 1 and "true" are refused like any other type.
    if (!v.is_boolean()) return json::invalid_type(v, "a boolean");
    out = v.get<bool>();
    return std::nullopt;
  });
}

// A list that may be left out (then empty); null or any other value is a fault.
template <class T, class Each>
void list(json::ObjectReader& r, std::string_view key, std::vector<T>& out, Each each) {
  // The false marks the key as optional, so when it's absent this lambda doesn't run and out keeps
  // what it had, which is empty for a fresh record.
  r.field(key, false, [&](const Json& v) -> Fault {
    if (!v.is_array()) return json::invalid_type(v, "a sequence");
    out.reserve(v.size());
    for (const Json& item : v) {
      T value{};
      // The first bad item ends the list with its fault; items already read stay in out, so out
      // means nothing once a fault is reported.
      if (Fault fault = each(item, value)) return fault;
      out.push_back(std::move(value));
    }
    return std::nullopt;
  });
}

template <class T, class Fill>
auto record_item(std::string_view name, Fill fill) {
  // The lambda keeps name as a view, so the text behind it must live as long as the lambda does;
  // the callers pass string literals. The name appears in the fault when an item isn't an object.
  return [name, fill](const Json& v, T& out) -> Fault {
    if (!v.is_object()) return json::invalid_type(v, name);
    // Each item gets its own reader, whose fault is fetched only after fill has asked for its
    // fields.
    json::ObjectReader r(v);
    fill(r, out);
    return r.fault();
  };
}

// The keys here and in write_folder are the same, and so are those of the prompt and version
// pairs; a key changed on one side alone would break the match between what is sent and what is
// read.
void fill_folder(json::ObjectReader& r, FolderDto& f) {
  r.text("id", f.id);
  r.text("name", f.name);
  r.opt_text("parentId", f.parent_id);
  r.text("createdAt", f.created_at);
  r.text("modifiedAt", f.modified_at);
  r.opt_text("deletedAt", f.deleted_at);
}

void fill_prompt(json::ObjectReader& r, PromptDto& p) {
  r.text("id", p.id);
  r.text("title", p.title);
  r.text("content", p.content);
  r.text("description", p.description);
  r.opt_text("folderId", p.folder_id);
  // Tags may be left out, unlike isFavorite and useCount below, which are required.
  r.field("tags", false, [&p](const Json& v) { return json::read_text_list(v, p.tags); });
  boolean(r, "isFavorite", p.is_favorite);
  integer(r, "useCount", p.use_count);
  r.opt_text("lastUsedAt", p.last_used_at);
  r.text("createdAt", p.created_at);
  r.text("updatedAt", p.updated_at);
  r.text("modifiedAt", p.modified_at);
  r.opt_text("deletedAt", p.deleted_at);
}

void fill_version(json::ObjectReader& r, VersionDto& v) {
  r.text("id", v.id);
  r.text("promptId", v.prompt_id);
  r.text("content", v.content);
  r.text("createdAt", v.created_at);
}

}  // namespace

std::string write_push_body(const PushBody& body) {
  std::string out;
  Writer w(out);
  w.open();
  // Lists are written even when empty, so an empty body still carries four keys:
  // {"folders":[],"prompts":[],"versions":[],"deleted":[]}.
  w.list("folders", body.folders, write_folder);
  w.list("prompts", body.prompts, write_prompt);
  w.list("versions", body.versions, write_version);
  w.list("deleted", body.deleted, write_tombstone);
  w.close();
  return out;
}

std::expected<PushResponse, std::string> read_push_response(std::string_view text) {
  return json::read_record<PushResponse>(text, "struct PushResponse", [](json::ObjectReader& r, PushResponse& p) {
    // The key is optional, so the answer {} reads as nothing rejected.
    r.field("rejected", false, [&p](const Json& v) { return json::read_text_list(v, p.rejected); });
  });
}

std::expected<PullPage, std::string> read_pull_page(std::string_view text) {
  return json::read_record<PullPage>(text, "struct PullPage", [](json::ObjectReader& r, PullPage& p) {
    // The cursor and hasMore are required while the three lists are not:
    // {"cursor":7,"hasMore":false} is a complete page with no records.
    integer(r, "cursor", p.cursor);
    boolean(r, "hasMore", p.has_more);
    list(r, "folders", p.folders, record_item<FolderDto>("struct FolderDto", fill_folder));
    list(r, "prompts", p.prompts, record_item<PromptDto>("struct PromptDto", fill_prompt));
    list(r, "versions", p.versions, record_item<VersionDto>("struct VersionDto", fill_version));
  });
}

OrderedJson to_json(const SyncSummary& s) {
  OrderedJson out = OrderedJson::object();
  out["pushed"] = s.pushed;
  out["pulled"] = s.pulled;
  out["conflicts"] = s.conflicts;
  out["tooLarge"] = s.too_large;
  out["pending"] = s.pending;
  return out;
}

}  // namespace vespra::sync
