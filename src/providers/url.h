#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace vespra::providers {

// Checks a base address as typed and answers it trimmed of Unicode white space and of trailing
// "/"s (the text as typed, not the parser's serialisation), or the sentence that refuses it.
std::expected<std::string, std::string> validate_base_url(std::string_view typed);

// An address as a sentence may show it: any "user:password@" before the host left out. Works on
// the text, so it also serves addresses the URL parser refuses.
std::string without_user_info(std::string_view address);

}  // namespace vespra::providers
