#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small rules every sync step shares. Sizes are counted in characters (Unicode scalar values)
// when they bound one text.
namespace vespra::sync {

inline constexpr std::size_t kMaxTags = 100;
inline constexpr std::size_t kMaxTagChars = 100;

// Exactly 36 bytes, "-" at 8, 13, 18 and 23, hexadecimal digits (either case) everywhere else.
bool is_uuid_text(std::string_view text);
std::optional<std::string> uuid_or_none(const std::optional<std::string>& text);

// Each tag trimmed of Unicode white space and cut to 100 characters; empty ones and repeats
// dropped; at most 100 kept, the rest not looked at.
std::vector<std::string> normalize_tags(const std::vector<std::string>& tags);

// 16 random bytes as a lower-case version-4 UUID whose variant digit is always 8.
std::string new_sync_id();

// "Local database error: {}" with the SQL layer's description.
std::string local_db_error(std::string_view description);

// Characters (Unicode scalar values) of UTF-8 text.
std::size_t char_count(std::string_view text);
// The text's first `count` characters, as stored.
std::string first_chars(std::string_view text, std::size_t count);

}  // namespace vespra::sync
