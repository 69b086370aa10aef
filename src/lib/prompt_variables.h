#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vespra {

// Names between "{{" and the next "}}" (or the end of the text), untrimmed, each once, in
// first-seen order. Scanning bytes is exact here: the delimiters are ASCII, so a name never
// splits a UTF-8 sequence.
std::vector<std::string> extract_prompt_variables(std::string_view template_text);

}  // namespace vespra
