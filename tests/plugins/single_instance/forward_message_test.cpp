/*
 * Checks the bytes with which a later start hands its command line to the first instance, and how
 * they read back. forward_data and read_forward_data turn a working folder and arguments into the
 * data of one record and back; record puts a kind and a header in front of the data, and
 * encode_message and decode_message work on a whole stream of records. An activation token travels
 * in a record of its own.
 */
#include "plugins/single_instance/forward_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vespra::plugins::single_instance {
namespace {

using namespace std::string_literals;

TEST(ForwardMessage, CommandLineDataIsCwdBarArgsJoinedByBarAndANul) {
  const std::vector<std::string> args = {"/usr/bin/vespra", "vespra://p/abcDEF1234"};
  // The s suffix keeps the NUL written at the end, which a plain C string comparison would lose.
  EXPECT_EQ(forward_data("/home/ann", args), "/home/ann|/usr/bin/vespra|vespra://p/abcDEF1234\0"s);
  // An empty folder still gets its bar, so the first field always reads as the folder and not as
  // an argument.
  EXPECT_EQ(forward_data("", std::vector<std::string>{"/usr/bin/vespra"}), "|/usr/bin/vespra\0"s);
}

TEST(ForwardMessage, ReadingSplitsAtEveryBarAndStopsAtTheFirstNul) {
  struct Case {
    std::string data;
    Forwarded expected;
  };
  // A bar with nothing after it yields one empty argument, while no bar yields none. The lone byte
  // E9 is not valid UTF-8 and becomes EF BF BD, the replacement character; the four-byte emoji is
  // kept.
  const std::vector<Case> cases = {
      {"/home/ann|/usr/bin/vespra\0"s, {{"/usr/bin/vespra"}, "/home/ann", ""}},
      {"/w|/usr/bin/vespra|a|b|c\0"s, {{"/usr/bin/vespra", "a", "b", "c"}, "/w", ""}},
      {"|/usr/bin/vespra||x\0"s, {{"/usr/bin/vespra", "", "x"}, "", ""}},
      {"/w|prog\0trailing|bytes"s, {{"prog"}, "/w", ""}},
      {"/w|prog"s, {{"prog"}, "/w", ""}},  // no NUL: all of it
      {"/only-cwd\0"s, {{}, "/only-cwd", ""}},
      {"/w|\0"s, {{""}, "/w", ""}},
      {"/w|caf\xE9|\xF0\x9F\x98\x80\0"s, {{"caf\xEF\xBF\xBD", "\xF0\x9F\x98\x80"}, "/w", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_forward_data(c.data), c.expected) << c.data;
}

TEST(ForwardMessage, AnArgumentHoldingABarArrivesSplit) {
  // Bars are not escaped, so these three arguments arrive as four.
  const std::vector<std::string> args = {"/usr/bin/vespra", "left|right", "vespra://p/abcDEF1234"};
  auto decoded = decode_message(encode_message("/w", args, ""));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 1u);
  EXPECT_EQ(decoded->front().args,
            (std::vector<std::string>{"/usr/bin/vespra", "left", "right", "vespra://p/abcDEF1234"}));
}

TEST(ForwardMessage, TheTokenTravelsAsItsOwnRecordBeforeTheCommandLine) {
  const std::vector<std::string> args = {"/usr/bin/vespra"};
  // The bar in the token checks that a token, unlike an argument, is not split.
  const std::string stream = encode_message("/w", args, "tok|en");
  // The command line record keeps its kind and bytes; the token does not enter them.
  EXPECT_NE(stream.find(record(kForwardKind, forward_data("/w", args))), std::string::npos);
  auto decoded = decode_message(stream);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 1u);
  EXPECT_EQ(decoded->front(), (Forwarded{{"/usr/bin/vespra"}, "/w", "tok|en"}));
}

TEST(ForwardMessage, StreamsOfRecords) {
  const std::string one = record(kForwardKind, "/a|p1\0"s);
  const std::string two = record(kForwardKind, "/b|p2\0"s);
  const std::string token = record(kActivationTokenKind, "t1");

  // Other kinds are skipped, a token belongs to the next command line only.
  auto decoded = decode_message(record(7, "ignored") + token + one + two);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, (std::vector<Forwarded>{{{"p1"}, "/a", "t1"}, {{"p2"}, "/b", ""}}));

  // A complete stream without a command line decodes to an empty list; failure is kept for streams
  // that are cut off.
  auto only_other = decode_message(record(1541, "/a|p\0"s));
  ASSERT_TRUE(only_other);
  EXPECT_TRUE(only_other->empty());

  EXPECT_FALSE(decode_message(one.substr(0, 5)));               // inside the header
  EXPECT_FALSE(decode_message(one.substr(0, one.size() - 1)));  // inside the data
  // The first record is complete, yet the cut in the second one fails the whole stream.
  EXPECT_FALSE(decode_message(one + two.substr(0, 9)));
}

}  // namespace
}  // namespace vespra::plugins::single_instance
