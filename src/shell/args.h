#pragma once
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "shell/invoke.h"

namespace vespra::shell {

// Reads a command's named arguments (camelCase keys) with the framework's sentences:
//   invalid args `{key}` for command `{command}`: {description}
// where description is "command {command} missing required key {key}", a JSON type mismatch
// ("invalid type: integer `5`, expected a string"), the bytes-payload sentence, or a record
// reader's own description. Every reader throws vespra::Failure; an optional argument that is
// absent or null reads as std::nullopt.
class ArgReader {
 public:
  ArgReader(std::string_view command, const Payload& args);

  std::string text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::vector<std::string> text_list(std::string_view key) const;
  const Json& value(std::string_view key) const;                 // required, any JSON type
  std::optional<Json> opt_value(std::string_view key) const;     // absent or null → nullopt

  // A record read by its owner's reader, which answers the record or its description of the fault.
  template <class T>
  T record(std::string_view key, const std::function<std::expected<T, std::string>(const Json&)>& read) const {
    auto r = read(value(key));
    if (!r) fail(key, r.error());
    return std::move(*r);
  }

  [[noreturn]] void fail(std::string_view key, std::string_view description) const;

 private:
  const Json* find(std::string_view key) const;  // nullptr when absent; throws on a bytes body
  std::string command_;
  const Payload& args_;
};

// serde-style description of a wrong JSON type: "invalid type: string \"x\", expected a boolean".
std::string type_mismatch(const Json& got, std::string_view expected);

}  // namespace vespra::shell
