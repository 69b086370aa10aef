/*
 * Checks the small helpers that clean tags, recognise and draw ids, and word database errors for
 * sync. The tag and id checks run from tables of inputs and results, while the id generator is
 * drawn from many times and its output is also put through the id check, so the two must agree on
 * the form.
 */
#include "sync/wire_helpers.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vespra::sync {
namespace {

using Tags = std::vector<std::string>;

TEST(NormalizeTags, TrimsCutsDropsAndStops) {
  Tags many;
  for (int i = 0; i < 150; ++i) many.push_back(fmt::format("t{}", i));
  Tags first100(many.begin(), many.begin() + 100);
  const std::string long_tag(120, 'x');
  const std::string differs_late_a = std::string(100, 'y') + "a", differs_late_b = std::string(100, 'y') + "b";
  struct Case {
    const char* name;
    Tags in, out;
  };
  // Tags are trimmed, then cut to 100 characters, and only then compared with those already kept.
  // So 99 z, two spaces and a w end as 99 z and one space, and two tags that differ only at
  // character 101 count as duplicates. Case matters: "B" and "b" both stay.
  const Case cases[] = {
      {"trim, empty, blank, case", {"  a ", "a", "", "   ", "B", "b"}, {"a", "B", "b"}},
      {"150 distinct keep the first 100", many, first100},
      {"120 characters keep the first 100", {long_tag}, {std::string(100, 'x')}},
      {"differing after character 100 become one", {differs_late_a, differs_late_b}, {std::string(100, 'y')}},
      {"Unicode white space, and a cut that ends in a space stays so",
       {"\u3000\u00a0tag\u2003", std::string(99, 'z') + "  w"},
       {"tag", std::string(99, 'z') + " "}},
      {"characters, not bytes", {std::string(100, 'a') + "\u00e9", std::string(99, 'a') + "\u00e9\u00e9"},
       {std::string(100, 'a'), std::string(99, 'a') + "\u00e9"}},
      {"stops at 100 kept, later input not looked at",
       [&] {
         // The blank in front is dropped without counting towards the 100, so t0 to t99 all fit
         // and "late" comes after the limit.
         Tags t(first100);
         t.insert(t.begin(), "");
         t.push_back("late");
         return t;
       }(),
       first100},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_tags(c.in), c.out) << c.name;
}

TEST(UuidText, TheFormAndNothingElse) {
  const std::string good = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  struct Case {
    std::string text;
    bool uuid;
  };
  const Case cases[] = {
      {good, true},
      {"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", true},
      {good.substr(0, 35) + "G", false},
      {good.substr(0, 8) + "_" + good.substr(9), false},
      {good + "0", false},
      {good.substr(0, 35), false},
      {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4\u00e9", false},  // 36 bytes, one of them not ASCII
      {"", false},
      {"abcdefghij", false},
  };
  // A valid id comes back exactly as given: the upper-case one isn't turned into lower case.
  for (const Case& c : cases) {
    EXPECT_EQ(is_uuid_text(c.text), c.uuid) << c.text;
    EXPECT_EQ(uuid_or_none(c.text), c.uuid ? std::optional(c.text) : std::nullopt) << c.text;
  }
  EXPECT_EQ(uuid_or_none(std::nullopt), std::nullopt);
}

TEST(NewSyncId, TenThousandDrawsAreVersionFourVariantEightAndNeverRepeat) {
  // Stricter than the standard, which also allows 9, a and b where this form demands an 8.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-8[0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 10'000; ++i) {
    const std::string id = new_sync_id();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    ASSERT_TRUE(is_uuid_text(id));
    // insert() reports false in `second` for an id already in the set.
    ASSERT_TRUE(seen.insert(id).second) << id;
  }
}

TEST(LocalDbError, NamesTheDatabasesText) {
  EXPECT_EQ(local_db_error("database is locked"), "Local database error: database is locked");
}

}  // namespace
}  // namespace vespra::sync
