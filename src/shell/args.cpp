#include "shell/args.h"

#include <fmt/format.h>

namespace vespra::shell {

namespace {

std::expected<std::string, std::string> string_of(const Json& v) {
  if (!v.is_string()) return std::unexpected(type_mismatch(v, "a string"));
  return v.get<std::string>();
}

}  // namespace

namespace arg {

std::expected<text::Value, std::string> text::from(const Json& v) const { return string_of(v); }

std::expected<opt_text::Value, std::string> opt_text::from(const Json& v) const { return string_of(v); }

std::expected<boolean::Value, std::string> boolean::from(const Json& v) const {
  if (!v.is_boolean()) return std::unexpected(type_mismatch(v, "a boolean"));
  return v.get<bool>();
}

std::expected<text_list::Value, std::string> text_list::from(const Json& v) const {
  if (!v.is_array()) return std::unexpected(type_mismatch(v, "a sequence"));
  Value out;
  out.reserve(v.size());
  for (const Json& item : v) {
    if (!item.is_string()) return std::unexpected(type_mismatch(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace arg

ArgReader::ArgReader(std::string_view command, const Payload& args) : command_(command), args_(args) {}

std::string ArgReader::invalid(std::string_view key, std::string_view description) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, description);
}

std::string ArgReader::missing(std::string_view key) const {
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

std::expected<const Json*, std::string> ArgReader::find(std::string_view key) const {
  if (std::holds_alternative<Bytes>(args_)) {
    return std::unexpected(invalid(
        key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_,
                         key)));
  }
  const Json& obj = std::get<Json>(args_);
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace vespra::shell
