/*
 * Checks how text becomes a pending share. A link parses into a slug and a fork flag or into
 * nothing, and the first link in a list that parses is held in a ShareState until it is taken.
 * Taking empties the state, so in the state tests the order of handling and taking is part of what
 * is checked. Each of those tests makes its own state, so no link left over from one can reach
 * another.
 */
#include "share/share_links.h"

#include <gtest/gtest.h>

#include "build_config.h"

#include <string>
#include <vector>

namespace vespra {
namespace {

struct LinkCase {
  std::string text;
  std::optional<PendingShare> expected;
};

// Builds web links on the compiled-in prefix, so the cases below follow the build's share address
// instead of repeating it.
std::string page(std::string_view rest) {
  return share_page_prefix() + std::string(rest);
}

TEST(ShareLinks, PagePrefixComesFromTheCompiledInOrigin) {
  EXPECT_EQ(share_page_prefix(), std::string(VESPRA_SHARE_PAGE_BASE) + "/p/");
}

// A slug is exactly ten ASCII letters or digits, followed by the end of the text or by "/", "?" or
// "#". So abcDEF12345 fails with eleven characters, and a query after it doesn't rescue it. Three
// cases cut up the built prefix: substr(5) drops "https" so that another scheme can be put in
// front, and taking off the last three characters drops "/p/" to try a fork path on the right
// host.
TEST(ShareLinks, RecognisesTheThreeFormsAndNothingElse) {
  const PendingShare open{"abcDEF1234", false};
  const PendingShare fork{"abcDEF1234", true};
  const std::vector<LinkCase> cases = {
      {"vespra://p/abcDEF1234", open},
      {"vespra://fork/abcDEF1234", fork},
      {page("abcDEF1234"), open},
      // white space around the link, Unicode spaces included
      {"  vespra://p/abcDEF1234\n", open},
      {"\t\r\nvespra://fork/abcDEF1234 \r\n", fork},
      {"\xC2\xA0vespra://p/abcDEF1234\xE3\x80\x80", open},
      // what follows the slug is ignored
      {"vespra://p/abcDEF1234?utm=x", open},
      {"vespra://p/abcDEF1234#top", open},
      {"vespra://p/abcDEF1234/anything/else", open},
      {page("abcDEF1234?x=\xFF"), open},
      {"vespra://p/0123456789", PendingShare{"0123456789", false}},
      // slug length and characters
      {"vespra://p/abcDEF123", std::nullopt},
      {"vespra://p/abcDEF12345", std::nullopt},
      {"vespra://p/abcDEF12345?x", std::nullopt},
      {"vespra://p/abc-EF1234", std::nullopt},
      {"vespra://p/abc_EF1234", std::nullopt},
      {"vespra://p/abcdefgh\xC3\xA9", std::nullopt},   // 9 letters in 10 bytes
      {"vespra://p/abcdefgh\xC3\xA9x", std::nullopt},  // 10 letters, one non-ASCII
      {"vespra://p/\xEF\xBC\xA1"
       "bcDEF1",
       std::nullopt},  // a full-width letter
      {"vespra://p/abc DEF123", std::nullopt},
      {"vespra://p/ abcDEF1234", std::nullopt},
      {"vespra://p/abcDEF1234 tail", std::nullopt},
      // nothing after the prefix
      {"vespra://p/", std::nullopt},
      {"vespra://fork/", std::nullopt},
      {"vespra://p/?abcDEF1234", std::nullopt},
      // the prefixes are matched case-sensitively
      {"VESPRA://p/abcDEF1234", std::nullopt},
      {"vespra://P/abcDEF1234", std::nullopt},
      {"vespra://FORK/abcDEF1234", std::nullopt},
      {"vespra://Fork/abcDEF1234", std::nullopt},
      // the share page: https and its own host only, and no fork form
      {"http" + page("abcDEF1234").substr(5), std::nullopt},
      {"HTTPS" + page("abcDEF1234").substr(5), std::nullopt},
      {"https://elsewhere.example/p/abcDEF1234", std::nullopt},
      {"https://vespra.holvik.com.evil.example/p/abcDEF1234", std::nullopt},
      {share_page_prefix().substr(0, share_page_prefix().size() - 3) + "/fork/abcDEF1234", std::nullopt},
      {"vespra://share/abcDEF1234", std::nullopt},
      {"", std::nullopt},
      {" \n ", std::nullopt},
      {"/usr/bin/vespra", std::nullopt},
  };
  // All cases share this line, so the link is printed to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(parse_share_link(c.text), c.expected) << "link: " << c.text;
}

TEST(ShareLinks, AnExplicitPagePrefixReplacesTheCompiledOne) {
  // The outer parentheses are needed: the macro would otherwise split its arguments at the comma
  // inside the braces.
  EXPECT_EQ(parse_share_link("https://share.test/p/abcDEF1234", "https://share.test/p/"),
            (PendingShare{"abcDEF1234", false}));
  // The given prefix is used instead of the default, not beside it, so a link that parses without
  // the second argument is refused here.
  EXPECT_EQ(parse_share_link(page("abcDEF1234"), "https://share.test/p/"), std::nullopt);
}

// The page reads the text: "slug" comes before "fork".
TEST(ShareLinks, PendingShareAsJson) {
  EXPECT_EQ(dump_json(to_json(PendingShare{"abcDEF1234", true})), R"({"slug":"abcDEF1234","fork":true})");
}

TEST(ShareState, TheFirstShareLinkOfAListBecomesPendingAndIsTakenOnce) {
  ShareState state;
  // The first entry is a web address without a share link and the second has a slug of five
  // characters. Both are passed over without ending the search, which stops at the third.
  const std::vector<std::string> links = {"https://example.com/", "vespra://p/short",
                                          "vespra://fork/FIRST12345", "vespra://p/SECOND1234"};
  EXPECT_EQ(handle_share_links(state, links), (PendingShare{"FIRST12345", true}));
  EXPECT_EQ(take_pending_share(state), (PendingShare{"FIRST12345", true}));
  // Finding nothing now shows two things: the first take emptied the state, and SECOND1234 was not
  // queued behind FIRST12345.
  EXPECT_EQ(take_pending_share(state), std::nullopt);
}

TEST(ShareState, ANewerLinkReplacesOneNotYetTakenAndALinklessListChangesNothing) {
  ShareState state;
  EXPECT_TRUE(handle_share_links(state, std::vector<std::string>{"vespra://p/OLDER12345"}));
  EXPECT_TRUE(handle_share_links(state, std::vector<std::string>{"vespra://p/NEWER12345"}));
  // Neither entry parses, so the answer is empty and the link already waiting must survive. The
  // empty list below has to behave the same way.
  EXPECT_EQ(handle_share_links(state, std::vector<std::string>{"vespra://p/bad", "https://example.com"}),
            std::nullopt);
  EXPECT_EQ(handle_share_links(state, std::vector<std::string>{}), std::nullopt);
  // There is one slot, not a queue: NEWER12345 took the place of OLDER12345, and the two linkless
  // calls left it alone.
  EXPECT_EQ(take_pending_share(state), (PendingShare{"NEWER12345", false}));
}

TEST(ShareState, ForwardedArgumentsAreScannedProgramPathIncluded) {
  ShareState state;
  // The https form is only found by this scan: the deep-link plugin does not take that scheme.
  const std::vector<std::string> args = {"/usr/bin/vespra", "--flag", page("abcDEF1234#x"),
                                         "vespra://p/LATER12345"};
  // The program path and the flag don't parse and are skipped, "#x" is cut from the slug, and
  // LATER12345 loses to the earlier link.
  EXPECT_EQ(handle_share_args(state, args), (PendingShare{"abcDEF1234", false}));
  EXPECT_EQ(take_pending_share(state), (PendingShare{"abcDEF1234", false}));
  // The state was emptied just above, so the empty take that follows proves that arguments without
  // a link store nothing.
  EXPECT_EQ(handle_share_args(state, std::vector<std::string>{"/usr/bin/vespra"}), std::nullopt);
  EXPECT_EQ(take_pending_share(state), std::nullopt);
}

}  // namespace
}  // namespace vespra
