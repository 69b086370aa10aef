/*
 * Checks which command lines DeepLinkState takes as a link, and how a list of links reads back
 * from its JSON payload. A state is built from the schemes and the arguments of the process's own
 * start; handle_cli then takes the arguments of later starts and returns the link found or
 * nullopt, while current() keeps the last link accepted. The payload test needs no state and calls
 * links_payload and read_links_payload directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/deep_link/deep_link_state.h"
#include "plugins/deep_link/links_payload.h"

namespace vespra::plugins::deep_link {
namespace {

using Args = std::vector<std::string>;
using Links = std::optional<std::vector<std::string>>;

// The scheme must match as a whole: "vespra-beta" begins with the same letters and is still
// refused.
const std::vector<std::string> kSchemes = {"vespra"};

// One expectation serves both handle_cli's answer and current() after it, as each case starts
// without a link.
struct CliCase {
  Args args;
  Links expected;
};

// The accepted form is exactly [program, one URL of a configured scheme].
const std::vector<CliCase> kCliCases = {
    {{"/usr/bin/vespra", "vespra://p/abcDEF1234"}, Links{{"vespra://p/abcDEF1234"}}},
    {{"vespra", "vespra://fork/abcDEF1234?x#y"}, Links{{"vespra://fork/abcDEF1234?x#y"}}},
    {{"vespra", "vespra://settings"}, Links{{"vespra://settings"}}},  // not a share link, still a link
    {{"vespra", "VESPRA://p/abcDEF1234"}, Links{{"vespra://p/abcDEF1234"}}},  // schemes are case-blind
    {{"vespra", " vespra://p/abcDEF1234\n"}, Links{{"vespra://p/abcDEF1234"}}},
    // Escapes stay as written, a stray "%" included, as the argument scan reads the same text.
    {{"vespra", "vespra://p/%41bcDEF1234"}, Links{{"vespra://p/%41bcDEF1234"}}},
    {{"vespra", "vespra://p/abcDEF1234?%zz"}, Links{{"vespra://p/abcDEF1234?%zz"}}},
    {{"vespra", "vespra://p/a b\xC3\xA9"}, Links{{"vespra://p/a%20b%C3%A9"}}},
    {{}, std::nullopt},
    {{"/usr/bin/vespra"}, std::nullopt},
    {{"vespra://p/abcDEF1234"}, std::nullopt},
    {{"/usr/bin/vespra", "vespra://p/abcDEF1234", "--more"}, std::nullopt},
    {{"/usr/bin/vespra", "--flag", "vespra://p/abcDEF1234"}, std::nullopt},
    {{"/usr/bin/vespra", "https://vespra.holvik.com/p/abcDEF1234"}, std::nullopt},
    {{"/usr/bin/vespra", "vespra-beta://p/abcDEF1234"}, std::nullopt},
    {{"/usr/bin/vespra", "vespra//p/abcDEF1234"}, std::nullopt},
    {{"/usr/bin/vespra", "not a url"}, std::nullopt},
    {{"/usr/bin/vespra", ""}, std::nullopt},
};

TEST(DeepLink, CommandLineForms) {
  for (const auto& c : kCliCases) {
    // A fresh state for each row; a shared one would still hold the link of an earlier row when a
    // refused row is checked.
    DeepLinkState state(kSchemes, Args{});
    EXPECT_EQ(state.handle_cli(c.args), c.expected) << ::testing::PrintToString(c.args);
    EXPECT_EQ(state.current(), c.expected) << ::testing::PrintToString(c.args);
  }
}

TEST(DeepLink, TheStartLinkStaysUntilALaterStartHandsOverAnother) {
  DeepLinkState state(kSchemes, Args{"/usr/bin/vespra", "vespra://p/START12345"});
  EXPECT_EQ(state.current(), Links{{"vespra://p/START12345"}});
  // A later start with no link, or with one of another scheme, answers nullopt and must not clear
  // the link already held.
  EXPECT_EQ(state.handle_cli(Args{"/usr/bin/vespra"}), std::nullopt);
  EXPECT_EQ(state.handle_cli(Args{"/usr/bin/vespra", "https://example.com/"}), std::nullopt);
  EXPECT_EQ(state.current(), Links{{"vespra://p/START12345"}});
  EXPECT_EQ(state.handle_cli(Args{"/usr/bin/vespra", "vespra://fork/LATER12345"}),
            Links{{"vespra://fork/LATER12345"}});
  EXPECT_EQ(state.current(), Links{{"vespra://fork/LATER12345"}});

  // The constructor applies the same scheme rule as handle_cli, so a web address at start leaves
  // no link.
  EXPECT_EQ(
      DeepLinkState(kSchemes, Args{"/usr/bin/vespra", "https://vespra.holvik.com/p/START12345"}).current(),
      std::nullopt);
}

TEST(DeepLink, NewUrlPayloadReadsOnlyAsAListOfUrls) {
  // The https address comes back as well: reading a payload asks for URLs, not for a configured
  // scheme.
  EXPECT_EQ(read_links_payload(links_payload(Args{"vespra://p/abcDEF1234", "https://example.com/"})),
            Links({"vespra://p/abcDEF1234", "https://example.com/"}));
  // An empty array is a valid, empty list and differs from nullopt, which stands for an unreadable
  // payload.
  EXPECT_EQ(read_links_payload(Json::array()), Links(std::vector<std::string>{}));
  // A bare string, an object, a number in the list and null are refused, and one entry that is no
  // URL spoils the whole list, even beside a good one.
  for (const Json& bad :
       {Json("vespra://p/abcDEF1234"), Json{{"url", "vespra://p/abcDEF1234"}}, Json::array({1}),
        Json::array({"vespra://p/abcDEF1234", "not a url"}), Json(nullptr)})
    EXPECT_EQ(read_links_payload(bad), std::nullopt) << bad.dump();
}

}  // namespace
}  // namespace vespra::plugins::deep_link
