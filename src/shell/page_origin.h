#pragma once
#include <string_view>

namespace vespra::shell {

// True only when `uri` parses to exactly scheme "app", host "localhost", no port and no user
// info: a prefix test would let "app://localhost.evil" or "app://localhost:1" pass.
bool is_embedded_page_uri(std::string_view uri);

}  // namespace vespra::shell
