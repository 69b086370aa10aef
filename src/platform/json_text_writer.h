#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vespra {

// Appends `text` as a JSON string literal, the way dump_json writes it: the short escapes for
// quote, backslash and \b \f \n \r \t, \u00XX for other control characters, everything else as
// UTF-8, and U+FFFD for every byte that does not begin a valid UTF-8 sequence. For answers too
// large to build as JSON values first (a library of thousands of prompts).
void append_json_string(std::string& out, std::string_view text);
// The same string in ASCII only: every other character as \uXXXX (a surrogate pair above U+FFFF).
// The web view takes ASCII text without converting it, and it is the same value once parsed.
void append_json_string_ascii(std::string& out, std::string_view text);

void append_json_number(std::string& out, std::int64_t value);
void append_json_number(std::string& out, double value);  // null when not finite

}  // namespace vespra
