#pragma once
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

// Strict reading of JSON that arrives from a service: one value and white space only, a bounded
// nesting depth, and (for records) no key written twice. Every fault is described without quoting
// the text, since bodies of the account services hold tokens.
namespace vespra::json {

inline constexpr std::size_t kMaxDepth = 128;

enum class RepeatedKeys {
  refuse,     // an object that names a key twice makes the text unreadable
  last_wins,  // the last of them counts, as most readers do
};

// The one JSON value of `text`, or what is wrong with it ("not valid JSON at byte 7", "nested
// deeper than 128 levels", "a key occurs twice in one object").
std::expected<Json, std::string> read_value(std::string_view text,
                                            RepeatedKeys repeated = RepeatedKeys::refuse);

// Reads the named fields of one object and keeps the first fault, in the words of serde
// ("missing field `id`", "invalid type: integer, expected a string for field `email`"). Keys the
// record does not name are ignored.
class ObjectReader {
 public:
  explicit ObjectReader(const Json& object) : object_(object) {}

  // A required text.
  void text(std::string_view key, std::string& out);
  // An optional text: absent or null reads as none.
  void opt_text(std::string_view key, std::optional<std::string>& out);
  // Any other field: `read` answers the fault of a present value, or none when it took it.
  void field(std::string_view key, bool required,
             const std::function<std::optional<std::string>(const Json&)>& read);

  const std::optional<std::string>& fault() const { return fault_; }

 private:
  const Json* find(std::string_view key, bool required);
  void fail(std::string description);

  const Json& object_;
  std::optional<std::string> fault_;
};

// "invalid type: {kind of got}, expected {expected}", naming the kind, never the value.
std::string invalid_type(const Json& got, std::string_view expected);
// Reads a JSON array of texts into `out`; the fault names the first value of the wrong kind.
std::optional<std::string> read_text_list(const Json& v, std::vector<std::string>& out);

// Size caps for texts, checked before anything is copied: an identifier (run id, model id or key,
// endpoint id) is short, and a secret, a name or an address fits well within a mebibyte.
inline constexpr std::size_t kAnySize = static_cast<std::size_t>(-1);
inline constexpr std::size_t kMaxIdentifier = 64 * 1024;
inline constexpr std::size_t kMaxSecretText = 1024 * 1024;

// serde-style description of a text past its cap, or none when `v` is not such a text:
// "invalid length 104857600, expected a string of at most 65536 bytes".
std::optional<std::string> too_long(const Json& v, std::size_t max);

// The same naming the value too, for input the user wrote: "invalid type: string \"x\", expected a
// boolean".
std::string type_mismatch(const Json& got, std::string_view expected);

// A JSON value read from text that may be hostile (a model's answer, a provider's body): parsing
// gives up past kMaxDepth levels before building anything, so a deep text cannot make it allocate a
// deep tree. With `whole_text` the text must hold the one value and white space only; without it
// whatever follows the value is ignored.
std::optional<Json> read_json_value(std::string_view text, bool whole_text);

// Reads an already parsed value as the record `name` ("struct Account"): a JSON object whose
// fields `fill` takes from the reader.
template <class T, class Fill>
std::expected<T, std::string> read_record_value(const Json& value, std::string_view name, Fill& fill) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, name));
  T record{};
  ObjectReader reader(value);
  fill(reader, record);
  if (reader.fault()) return std::unexpected(*reader.fault());
  return record;
}

// Reads `text` as the record `name`: a JSON object, no repeated key, whose fields `fill` takes
// from the reader.
template <class T, class Fill>
std::expected<T, std::string> read_record(std::string_view text, std::string_view name, Fill fill) {
  auto value = read_value(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_record_value<T>(*value, name, fill);
}

// Reads `text` as a JSON array of the record `name`; a fault in an element fails the whole list
// and names the element's position (from 0).
template <class T, class Fill>
std::expected<std::vector<T>, std::string> read_record_list(std::string_view text, std::string_view name,
                                                           Fill fill) {
  auto value = read_value(text);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_array()) return std::unexpected(invalid_type(*value, "a sequence"));
  std::vector<T> records;
  records.reserve(value->size());
  for (std::size_t i = 0; i < value->size(); ++i) {
    auto record = read_record_value<T>((*value)[i], name, fill);
    if (!record) return std::unexpected(record.error() + " in element " + std::to_string(i));
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace vespra::json
