#include "platform/json_text_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/json.h"

namespace vespra {
namespace {

// Long answers are written without building JSON values; they must read exactly like the values
// written by dump_json, wherever an escape or a broken UTF-8 sequence falls in the text.
TEST(JsonTextWriter, WritesStringsExactlyLikeDumpJson) {
  const std::string pieces[] = {"a",        "plain text ", "\"",       "\\",       "\n",         "\t",
                                "\x01",     "\x1f",        "\x7f",     "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                "\xC3",     "\xE2\x82",    "\xF0\x9F", "\xFF",     "\xC0\xAF",     "\xED\xA0\x80",
                                "\xF4\x90\x80\x80", "\x80", "abcdefghijklmnop", std::string(1, '\0')};
  std::mt19937 random(20261218);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 24);
    for (int k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
    std::string written;
    append_json_string(written, text);
    ASSERT_EQ(written, dump_json(Json(text))) << "round " << round;
  }
}

}  // namespace
}  // namespace vespra
