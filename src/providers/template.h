#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vespra::providers {

// Fills the "{{name}}" placeholders of `template_text` with the values of `variables`, in one pass
// from the start: where a known placeholder begins (the longest when several begin there) its value
// goes in and scanning resumes after the placeholder. Inserted values are never scanned, so the
// result does not depend on any order of the variables. Unknown placeholders stay as written.
std::string fill_template(std::string_view template_text,
                          const std::map<std::string, std::string>& variables);

// The size in bytes of what fill_template() answers, found without building it.
std::size_t filled_size(std::string_view template_text, const std::map<std::string, std::string>& variables);

// Names between "{{" and the next "}}" (or the end of the text), untrimmed, each once, in
// first-seen order. Scanning bytes is exact here: the delimiters are ASCII, so a name never
// splits a UTF-8 sequence.
std::vector<std::string> extract_prompt_variables(std::string_view template_text);

}  // namespace vespra::providers
