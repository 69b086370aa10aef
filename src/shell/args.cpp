#include "shell/args.h"

#include <fmt/format.h>

#include "platform/errors.h"

namespace vespra::shell {

namespace {

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string: return fmt::format("string {}", dump_json(v));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

std::string type_mismatch(const Json& got, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(got), expected);
}

ArgReader::ArgReader(std::string_view command, const Payload& args) : command_(command), args_(args) {}

void ArgReader::fail(std::string_view key, std::string_view description) const {
  throw Failure("invalid args `{}` for command `{}`: {}", key, command_, description);
}

const Json* ArgReader::find(std::string_view key) const {
  if (std::holds_alternative<Bytes>(args_))
    fail(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                          command_, key));
  const Json& obj = std::get<Json>(args_);
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const Json& ArgReader::value(std::string_view key) const {
  const Json* v = find(key);
  if (!v) fail(key, fmt::format("command {} missing required key {}", command_, key));
  return *v;
}

std::optional<Json> ArgReader::opt_value(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  return *v;
}

std::string ArgReader::text(std::string_view key) const {
  const Json& v = value(key);
  if (!v.is_string()) fail(key, type_mismatch(v, "a string"));
  return v.get<std::string>();
}

std::optional<std::string> ArgReader::opt_text(std::string_view key) const {
  auto v = opt_value(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) fail(key, type_mismatch(*v, "a string"));
  return v->get<std::string>();
}

bool ArgReader::boolean(std::string_view key) const {
  const Json& v = value(key);
  if (!v.is_boolean()) fail(key, type_mismatch(v, "a boolean"));
  return v.get<bool>();
}

std::vector<std::string> ArgReader::text_list(std::string_view key) const {
  const Json& v = value(key);
  if (!v.is_array()) fail(key, type_mismatch(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& item : v) {
    if (!item.is_string()) fail(key, type_mismatch(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace vespra::shell
