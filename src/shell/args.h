#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json.h"
#include "platform/json_reader.h"
#include "shell/invoke.h"

namespace vespra::shell {

// The arguments a command body asks for, by camelCase key. Each field names its key and the C++
// type it reads into; an optional one that is absent or null reads as std::nullopt (a value as
// nullptr).
namespace arg {

using json::kAnySize;
using json::kMaxIdentifier;
using json::kMaxSecretText;

struct text {
  using Value = std::string;
  static constexpr bool optional = false;
  std::string_view key;
  std::size_t max = kAnySize;  // in bytes
  std::expected<Value, std::string> from(const Json& v) const;
};

struct opt_text {
  using Value = std::optional<std::string>;
  static constexpr bool optional = true;
  std::string_view key;
  std::size_t max = kAnySize;
  std::expected<Value, std::string> from(const Json& v) const;
};

struct boolean {
  using Value = bool;
  static constexpr bool optional = false;
  std::string_view key;
  std::expected<Value, std::string> from(const Json& v) const;
};

struct text_list {
  using Value = std::vector<std::string>;
  static constexpr bool optional = false;
  std::string_view key;
  std::size_t max = kAnySize;  // for each item
  std::expected<Value, std::string> from(const Json& v) const;
};

// Any JSON value, required (null included) or optional (null or absent reads as nullptr), handed
// out in place: a copy of a large or deeply nested value costs memory and stack for nothing.
struct value {
  using Value = const Json*;
  static constexpr bool optional = false;
  std::string_view key;
  std::expected<Value, std::string> from(const Json& v) const { return &v; }
};

struct opt_value {
  using Value = const Json*;
  static constexpr bool optional = true;
  std::string_view key;
  std::expected<Value, std::string> from(const Json& v) const { return &v; }
};

// A record read by its owner's reader, which answers the record or its description of the fault.
template <class T>
struct record {
  using Value = T;
  static constexpr bool optional = false;
  std::string_view key;
  std::expected<T, std::string> (*read)(const Json&);
  std::expected<Value, std::string> from(const Json& v) const { return read(v); }
};
template <class T>
record(std::string_view, std::expected<T, std::string> (*)(const Json&)) -> record<T>;

}  // namespace arg

using json::too_long;

// Whether `v` nests arrays and objects deeper than the JSON reader's limit, found without
// recursion; and the description of that fault.
bool nested_too_deep(const Json& v);
std::string too_deep();

// Reads a command's named arguments with the framework's sentences:
//   invalid args `{key}` for command `{command}`: {description}
// where description is "command {command} missing required key {key}", a JSON type mismatch
// ("invalid type: integer `5`, expected a string"), the bytes-payload sentence, or a record
// reader's own description; a text past its cap gets the length sentence of too_long(), and a
// value nested deeper than the JSON reader's limit the sentence of too_deep(). Nothing throws:
// read() answers the values or the first fault's sentence, in the order the fields are given.
class ArgReader {
 public:
  ArgReader(std::string_view command, const Payload& args);

  //   auto read = args.read(arg::text("name"), arg::opt_text("key"));
  //   if (!read) co_return std::unexpected(read.error());
  //   auto [name, key] = std::move(*read);
  template <class... Field>
  std::expected<std::tuple<typename Field::Value...>, std::string> read(const Field&... fields) const {
    std::optional<std::string> failure;
    // A braced list runs its parts in order: the first fault is the one reported.
    std::tuple<typename Field::Value...> values{take(fields, failure)...};
    if (failure) return std::unexpected(std::move(*failure));
    return values;
  }

  // The sentence for a fault the body finds itself in the argument under `key`.
  std::string invalid(std::string_view key, std::string_view description) const;

 private:
  template <class Field>
  typename Field::Value take(const Field& field, std::optional<std::string>& failure) const {
    if (failure) return {};
    auto found = find(field.key);
    if (!found) {
      failure = std::move(found.error());
      return {};
    }
    const Json* v = *found;
    if (v == nullptr || (Field::optional && v->is_null())) {
      if constexpr (Field::optional) {
        return {};
      } else {
        failure = missing(field.key);
        return {};
      }
    }
    if (nested_too_deep(*v)) {
      failure = invalid(field.key, too_deep());
      return {};
    }
    auto read = field.from(*v);
    if (!read) {
      failure = invalid(field.key, read.error());
      return {};
    }
    return std::move(*read);
  }

  // The value under `key`, nullptr when absent, or the bytes-payload sentence.
  std::expected<const Json*, std::string> find(std::string_view key) const;
  std::string missing(std::string_view key) const;

  std::string command_;
  const Payload& args_;
};

using json::type_mismatch;

}  // namespace vespra::shell
