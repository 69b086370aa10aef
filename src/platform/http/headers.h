#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vespra::http {

// Header fields in the order they are written or were received.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The first value of `name` (compared without regard to ASCII case).
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// A field name is an HTTP token: one or more of the letters, digits and !#$%&'*+-.^_`|~.
bool is_header_name(std::string_view name);
// A field value never holds a control character other than tab (no CR, LF or NUL), nor DEL.
bool is_header_value(std::string_view value);

}  // namespace vespra::http
