#include "providers/line_buffer.h"

#include <gtest/gtest.h>

#include "providers/stream_test_support.h"

namespace vespra::providers {
namespace {

using testing_support::splits;

struct Lines {
  std::vector<std::string> lines;  // the last line of the body included
  bool overflowed = false;
  bool operator==(const Lines&) const = default;
};

void PrintTo(const Lines& l, std::ostream* os) {
  *os << (l.overflowed ? "overflowed " : "") << ::testing::PrintToString(l.lines);
}

Lines cut(const std::vector<std::string_view>& pieces, std::size_t max_line = kMaxLineBytes) {
  LineBuffer buffer(max_line);
  Lines out;
  for (auto piece : pieces) {
    buffer.push(piece);
    while (auto line = buffer.next()) out.lines.emplace_back(*line);
  }
  if (auto rest = buffer.take_rest()) out.lines.emplace_back(*rest);
  out.overflowed = buffer.overflowed();
  return out;
}

struct LineCase {
  const char* name;
  std::string body;
  std::vector<std::string> lines;
};

class LineSplitting : public testing::TestWithParam<LineCase> {};

TEST_P(LineSplitting, SameLinesHoweverTheBodyIsCut) {
  const auto& c = GetParam();
  for (const auto& pieces : splits(c.body)) {
    ASSERT_EQ(cut(pieces), (Lines{c.lines, false}))
        << "pieces: " << pieces.size() << ", first " << pieces[0].size();
  }
}

const std::string kFFFD = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, LineSplitting,
    testing::Values(LineCase{"empty_body", "", {}}, LineCase{"lf", "a\nbb\n", {"a", "bb"}},
                    LineCase{"crlf_and_lf_mixed", "a\r\nb\nc\r\n\r\nd\n", {"a", "b", "c", "", "d"}},
                    LineCase{"blank_lines_kept", "\n\n", {"", ""}},
                    LineCase{"last_line_without_lf", "a\nlast", {"a", "last"}},
                    LineCase{"last_line_trailing_cr", "a\nlast\r\r", {"a", "last"}},
                    LineCase{"every_trailing_cr_removed", "a\r\r\n", {"a"}},
                    LineCase{"inner_cr_kept", "a\rb\n", {"a\rb"}},
                    LineCase{"multibyte_characters",
                             "\xC3\xA9\xE2\x82\xAC\n\xF0\x9F\x98\x80\n",
                             {"\xC3\xA9\xE2\x82\xAC", "\xF0\x9F\x98\x80"}},
                    // One replacement character per maximal invalid sequence, never more.
                    LineCase{"invalid_sequences",
                             "a\xFF\xFE"
                             "b\n\xE2\x82x\n\xF0\x9F\x98\n\xED\xA0\x80\n",
                             {"a" + kFFFD + kFFFD + "b", kFFFD + "x", kFFFD, kFFFD + kFFFD + kFFFD}},
                    LineCase{"truncated_at_end", "ok\n\xE2\x82", {"ok", kFFFD}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineBuffer, CharacterSplitAcrossManyPieces) {
  EXPECT_EQ(cut({"x\xF0", "\x9F", "\x98", "\x80y\n"}), (Lines{{"x\xF0\x9F\x98\x80y"}, false}));
}

TEST(LineBuffer, LineLimit) {
  // The limit counts the bytes before the line feed.
  EXPECT_EQ(cut({"1234\n12", "34\n"}, 4), (Lines{{"1234", "1234"}, false}));
  EXPECT_EQ(cut({"1234"}, 4), (Lines{{"1234"}, false}));
  EXPECT_EQ(cut({"ok\n12345\nnever\n"}, 4), (Lines{{"ok"}, true}));
  EXPECT_EQ(cut({"ok\n123", "45"}, 4), (Lines{{"ok"}, true}));
  EXPECT_EQ(cut({"ok\n123", "4", "5\n"}, 4), (Lines{{"ok"}, true}));
}

TEST(LineBuffer, EightMebibyteLine) {
  const std::string full(kMaxLineBytes, 'x');
  EXPECT_EQ(cut({full, "\n"}).lines.at(0).size(), kMaxLineBytes);
  const auto over = cut({full, "x"});
  EXPECT_TRUE(over.overflowed);
  EXPECT_TRUE(over.lines.empty());
}

}  // namespace
}  // namespace vespra::providers
