#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/json.h"
#include "platform/json_text_writer.h"
#include "platform/utf8.h"

namespace vespra {
namespace {

// Texts made of pieces that put escapes and broken UTF-8 sequences at every position, also across
// the eight-byte steps of the fast paths.
class GeneratedTexts {
 public:
  std::string next() {
    static const std::string pieces[] = {"a", "plain text ", "\"", "\\", "\n", "\t", "\x01", "\x1f", "\x7f",
                                         "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82",
                                         "\xF0\x9F", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                         "\x80", "abcdefghijklmnop", std::string(1, '\0')};
    std::string text;
    const int count = static_cast<int>(random_() % 24);
    for (int k = 0; k < count; ++k) text += pieces[random_() % std::size(pieces)];
    return text;
  }

 private:
  std::mt19937 random_{20261218};
};

// nlohmann's replacing writer is the reference: one U+FFFD per maximal invalid subpart.
std::string reference_repair(const std::string& text) {
  return Json::parse(dump_json(Json(text))).get<std::string>();
}

// Long answers are written without building JSON values; they must read exactly like the values
// written by dump_json.
TEST(Utf8Text, JsonStringsAreWrittenExactlyLikeDumpJson) {
  GeneratedTexts texts;
  for (int round = 0; round < 5000; ++round) {
    const std::string text = texts.next();
    std::string written;
    append_json_string(written, text);
    ASSERT_EQ(written, dump_json(Json(text))) << "round " << round;
  }
}

TEST(Utf8Text, RepairAndValidPrefixAgreeWithTheReference) {
  GeneratedTexts texts;
  for (int round = 0; round < 5000; ++round) {
    const std::string text = texts.next();
    const std::string repaired = reference_repair(text);
    ASSERT_EQ(utf8::decode_lossy(text), repaired) << "round " << round;
    const std::size_t prefix = utf8::valid_prefix(text);
    ASSERT_EQ(text.substr(0, prefix), repaired.substr(0, prefix)) << "round " << round;
    ASSERT_EQ(prefix == text.size(), repaired == text) << "round " << round;
  }
}

TEST(Utf8Text, Utf16LengthCountsLikeAScript) {
  // "a", "é", "€" and "😀" take one, one, one and two units.
  EXPECT_EQ(utf8::utf16_length(""), 0u);
  EXPECT_EQ(utf8::utf16_length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 5u);
  EXPECT_EQ(utf8::utf16_length(std::string("\0x", 2)), 2u);
}

}  // namespace
}  // namespace vespra
