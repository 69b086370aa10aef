#include <gtest/gtest.h>

#include "platform/json.h"
#include "shell/json_text.h"

namespace vespra::shell {
namespace {

TEST(LoneSurrogates, AreReplacedAndEverythingElseKept) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {R"({"t":"{{a\ud800}}"})", R"({"t":"{{a\ufffd}}"})"},
      {R"({"t":"\udc00x"})", R"({"t":"\ufffdx"})"},
      {R"({"t":"\ud83d\ude00"})", R"({"t":"\ud83d\ude00"})"},  // a whole pair stays
      {R"({"t":"\ud83d\ud83d\ude00"})", R"({"t":"\ufffd\ud83d\ude00"})"},
      {R"({"t":"\\ud800"})", R"({"t":"\\ud800"})"},  // an escaped backslash, then text
      {R"({"\ud800":1})", R"({"\ufffd":1})"},
      {R"([1,"\u0041"])", R"([1,"\u0041"])"},
  };
  for (const auto& c : cases) {
    std::string fixed = replace_lone_surrogates(c.in);
    EXPECT_EQ(fixed, c.out) << c.in;
    EXPECT_FALSE(Json::parse(fixed, nullptr, false).is_discarded()) << c.in;
  }
}

}  // namespace
}  // namespace vespra::shell
