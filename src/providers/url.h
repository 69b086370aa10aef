#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace vespra::providers {

// Checks a base address as typed and answers it trimmed of Unicode white space and of trailing
// "/"s (the text as typed, not the parser's serialisation), or the sentence that refuses it.
std::expected<std::string, std::string> validate_base_url(std::string_view typed);

}  // namespace vespra::providers
