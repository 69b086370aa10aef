/*
 * Looks up a command's named arguments, converts them to C++ values and words the faults. The
 * header's read() drives this for each field in turn: find() gives the address of the value, the
 * depth check runs, then the field's from() converts it. The converters describe only what is
 * wrong with the value, and invalid() puts the key and command around that.
 */
#include "shell/args.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "platform/json_reader.h"

namespace vespra::shell {

namespace {

std::expected<std::string, std::string> string_of(const Json& v, std::size_t max) {
  // The type is checked before the length, and the text is copied only after both checks pass, so
  // an oversized one is never duplicated here.
  if (!v.is_string()) return std::unexpected(type_mismatch(v, "a string"));
  if (auto fault = too_long(v, max)) return std::unexpected(std::move(*fault));
  return v.get<std::string>();
}

}  // namespace

bool nested_too_deep(const Json& v) {
  if (!v.is_structured()) return false;
  // Containers still to look into, with their depth (the outermost array or object is 1).
  std::vector<std::pair<const Json*, std::size_t>> pending{{&v, 1}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    // A value exactly at the limit passes. In `[[1]]` the outer array has depth 1 and the inner
    // one 2; the number is not counted, because only containers are put on the list.
    if (depth > json::kMaxDepth) return true;
    for (const Json& child : *node) {
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
    }
  }
  return false;
}

std::string too_deep() {
  return fmt::format("nested deeper than {} levels", json::kMaxDepth);
}

namespace arg {

std::expected<text::Value, std::string> text::from(const Json& v) const {
  return string_of(v, max);
}

// An absent or null argument has already become none in take(), so whatever arrives here must be a
// string.
std::expected<opt_text::Value, std::string> opt_text::from(const Json& v) const {
  return string_of(v, max);
}

std::expected<boolean::Value, std::string> boolean::from(const Json& v) const {
  if (!v.is_boolean()) return std::unexpected(type_mismatch(v, "a boolean"));
  return v.get<bool>();
}

std::expected<text_list::Value, std::string> text_list::from(const Json& v) const {
  if (!v.is_array()) return std::unexpected(type_mismatch(v, "a sequence"));
  Value out;
  out.reserve(v.size());
  // The first bad item fails the whole list, and the items read before it are discarded. An empty
  // array is valid and gives an empty list.
  for (const Json& item : v) {
    auto text = string_of(item, max);
    if (!text) return std::unexpected(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace arg

// The command name is copied but the payload is only referred to, so `args` must outlive the
// reader and any pointers it hands out.
ArgReader::ArgReader(std::string_view command, const Payload& args) : command_(command), args_(args) {}

std::string ArgReader::invalid(std::string_view key, std::string_view description) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, description);
}

std::string ArgReader::missing(std::string_view key) const {
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

std::expected<const Json*, std::string> ArgReader::find(std::string_view key) const {
  // A bytes payload has no keys, so even an optional argument fails here instead of reading as
  // none.
  if (std::holds_alternative<Bytes>(args_)) {
    return std::unexpected(invalid(
        key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_,
                         key)));
  }
  const Json& obj = std::get<Json>(args_);
  // A JSON payload that is not an object counts as having no keys: required arguments are then
  // reported missing and optional ones read as none.
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace vespra::shell
