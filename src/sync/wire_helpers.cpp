/*
 * Validates UUID text, cleans tag lists, makes record ids and measures or cuts UTF-8 text. No
 * function keeps state between calls. The tag cleaner cuts through first_chars, which defers to
 * the platform's UTF-8 helper, while char_count looks at the bytes itself.
 */
#include "sync/wire_helpers.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/random.h"
#include "platform/unicode.h"
#include "platform/utf8.h"

namespace vespra::sync {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

std::optional<std::string> uuid_or_none(const std::optional<std::string>& text) {
  if (text && is_uuid_text(*text)) return text;
  return std::nullopt;
}

std::vector<std::string> normalize_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const std::string& tag : tags) {
    if (kept.size() == kMaxTags) break;
    std::string cut = first_chars(unicode::trim(tag), kMaxTagChars);
    // Repeats are judged after trimming and cutting, so tags that differ only past character 100
    // collapse into the first one; upper and lower case stay distinct.
    if (cut.empty() || !seen.insert(cut).second) continue;
    kept.push_back(std::move(cut));
  }
  return kept;
}

std::string new_sync_id() {
  std::array<std::uint8_t, 16> bytes{};
  if (!secure_random(bytes)) throw std::runtime_error("the random generator failed");
  std::string hex;
  hex.reserve(32);
  for (std::uint8_t b : bytes) hex += fmt::format("{:02x}", b);
  // Digits 12 and 16 are skipped to make room for the fixed 4 and 8, which leaves 30 of the 32
  // digits random.
  return fmt::format("{}-{}-4{}-8{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(13, 3),
                     hex.substr(17, 3), hex.substr(20, 12));
}

std::string local_db_error(std::string_view description) {
  return fmt::format("Local database error: {}", description);
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  // Counting the bytes that aren't continuations counts characters: for C3 A9, C3 adds 1 and A9
  // adds 0.
  for (char c : text) count += !is_continuation(c);
  return count;
}

std::string first_chars(std::string_view text, std::size_t count) {
  return std::string(utf8::first_chars(text, count));
}

}  // namespace vespra::sync
