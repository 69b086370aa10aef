/*
 * Pins the JSON text of the two share records, key order included, by comparing whole strings. An
 * absent expiry is written as null, so the page finds the key either way.
 */
#include "share/share_records.h"

#include <gtest/gtest.h>

namespace vespra::share {
namespace {

TEST(ShareRecords, WrittenToThePageWithEveryKeyInOrder) {
  const ShareInfo info{"AbCdE12345", "https://vespra.holvik.com/p/AbCdE12345", "p-1", "T", "c", "u",
                       std::nullopt};
  EXPECT_EQ(
      dump_json(to_json(info)),
      R"({"slug":"AbCdE12345","url":"https://vespra.holvik.com/p/AbCdE12345","promptId":"p-1","title":"T",)"
      R"("createdAt":"c","updatedAt":"u","expiresAt":null})");
  ShareInfo expiring = info;
  expiring.expires_at = "2026-02-01T00:00:00Z";
  // The expiry is the last key, so checking the end of the text is enough; the closing bracket
  // also covers the list form.
  EXPECT_TRUE(dump_json(to_json(std::vector<ShareInfo>{expiring}))
                  .ends_with(R"("expiresAt":"2026-02-01T00:00:00Z"}])"));

  const PublicShare shared{"AbCdE12345", "T", "D", "C", {"a", "b"}, "u", std::nullopt};
  EXPECT_EQ(dump_json(to_json(shared)),
            R"({"slug":"AbCdE12345","title":"T","description":"D","content":"C","tags":["a","b"],)"
            R"("updatedAt":"u","expiresAt":null})");
}

}  // namespace
}  // namespace vespra::share
