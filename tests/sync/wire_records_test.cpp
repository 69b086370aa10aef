/*
 * Checks the JSON the sync client reads and writes: pull pages, push responses, push bodies and
 * the summary of a pass. Reading is strict about types, nulls and repeated keys but passes over
 * unknown keys, and an error names the field it arose in. Writing is compared with exact text, so
 * key order, escapes and explicit nulls are all fixed by these tests.
 */
#include "sync/wire_records.h"

#include <gtest/gtest.h>

#include <string>

namespace vespra::sync {
namespace {

// Holds all the keys of a prompt, with null for the three optional ones. Its values contain no
// comma or brace, which page_with_prompt needs to find where a value ends.
const std::string kPrompt =
    R"({"id":"p","title":"T","content":"C","description":"D","folderId":null,"tags":["a"],"isFavorite":true,)"
    R"("useCount":3,"lastUsedAt":null,"createdAt":"c","updatedAt":"u","modifiedAt":"m","deletedAt":null})";

// Gives a page with one prompt in which the value of `field` is replaced by `value` as raw JSON.
// The field has to occur in kPrompt, as a failed search isn't handled.
std::string page_with_prompt(const std::string& field, const std::string& value) {
  std::string prompt = kPrompt;
  // The opening quote keeps "id" from matching inside "folderId".
  const std::string key = "\"" + field + "\":";
  const auto at = prompt.find(key) + key.size();
  // A value ends at the next comma or brace. For a list the search starts at its closing bracket,
  // so that commas between tags don't end it early.
  const auto end = prompt.find_first_of(",}", prompt[at] == '[' ? prompt.find(']', at) : at);
  // `value` may be more than a value: `"T","title":"U"` for the title puts that key into the
  // record twice.
  prompt.replace(at, end - at, value);
  return R"({"cursor":1,"hasMore":false,"prompts":[)" + prompt + "]}";
}

TEST(PullPageReading, StrictAboutEveryField) {
  struct Case {
    const char* name;
    std::string text;
    const char* fault;  // nullptr: readable
  };
  // Each level adds its own field name to the error, innermost first: a null title reads "for
  // field `title` for field `prompts`". Lists and optional texts may be missing, but a list may
  // not be null. For the cursor, 2^63 is one more than a signed 64-bit number holds while -2^63
  // just fits, and 1.0 is refused although it is whole.
  const Case cases[] = {
      {"a page without its lists", R"({"cursor":7,"hasMore":true})", nullptr},
      {"a full prompt", page_with_prompt("title", R"("T")"), nullptr},
      {"unknown keys are ignored", R"({"cursor":7,"hasMore":false,"extra":{"x":[1,2]}})", nullptr},
      {"optional texts may be missing", R"({"cursor":0,"hasMore":false,"folders":[{"id":"f","name":"n",)"
                                        R"("createdAt":"c","modifiedAt":"m"}]})",
       nullptr},
      {"no hasMore", R"({"cursor":7})", "missing field `hasMore`"},
      {"a key twice", R"({"cursor":7,"hasMore":false,"cursor":8})", "a key occurs twice in one object"},
      {"a key twice inside a record", page_with_prompt("title", R"("T","title":"U")"),
       "a key occurs twice in one object"},
      {"a fraction", R"({"cursor":1.0,"hasMore":false})", "invalid type: floating point, expected i64 for field `cursor`"},
      {"2^63", R"({"cursor":9223372036854775808,"hasMore":false})",
       "invalid value: integer `9223372036854775808`, expected i64 for field `cursor`"},
      {"-2^63 fits", R"({"cursor":-9223372036854775808,"hasMore":false})", nullptr},
      {"null for a required text", page_with_prompt("title", "null"),
       "invalid type: null, expected a string for field `title` for field `prompts`"},
      {"a missing required text", R"({"cursor":1,"hasMore":false,"versions":[{"id":"v","promptId":"p","content":"c"}]})",
       "missing field `createdAt` for field `versions`"},
      {"null for a list", R"({"cursor":1,"hasMore":false,"prompts":null})",
       "invalid type: null, expected a sequence for field `prompts`"},
      {"null tags", page_with_prompt("tags", "null"),
       "invalid type: null, expected a sequence for field `tags` for field `prompts`"},
      {"a number as a tag", page_with_prompt("tags", "[1]"),
       "invalid type: integer, expected a string for field `tags` for field `prompts`"},
      {"a text as a boolean", page_with_prompt("isFavorite", R"("true")"),
       "invalid type: string, expected a boolean for field `isFavorite` for field `prompts`"},
      {"a useCount fraction", page_with_prompt("useCount", "2.5"),
       "invalid type: floating point, expected i64 for field `useCount` for field `prompts`"},
      {"not an object", "[]", "invalid type: sequence, expected struct PullPage"},
      {"not JSON", "<html>", "not valid JSON at byte 1"},
  };
  for (const Case& c : cases) {
    auto page = read_pull_page(c.text);
    if (c.fault) {
      // Has to stop the test, since error() may be called only when there is no page.
      ASSERT_FALSE(page) << c.name;
      EXPECT_EQ(page.error(), c.fault) << c.name;
    } else {
      // The streamed text is evaluated only if the check fails, so error() isn't touched on a
      // readable page.
      EXPECT_TRUE(page) << c.name << ": " << page.error();
    }
  }
}

TEST(PullPageReading, TakesEveryField) {
  // The lists come before the cursor and the version's keys are in reverse, so fields must be
  // found by name and not by place. The values differ within each record, so two swapped texts
  // would show. The folder has its optional fields set, where the prompt leaves its own null.
  auto page = read_pull_page(
      R"({"versions":[{"createdAt":"vc","content":"vt","promptId":"p","id":"v"}],"hasMore":true,"cursor":-5,)"
      R"("folders":[{"id":"f","name":"N","parentId":"g","createdAt":"fc","modifiedAt":"fm","deletedAt":"fd"}],)"
      R"("prompts":[)" + kPrompt + "]}");
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->cursor, -5);
  EXPECT_TRUE(page->has_more);
  EXPECT_EQ(page->folders, (std::vector<FolderDto>{{"f", "N", "g", "fc", "fm", "fd"}}));
  EXPECT_EQ(page->prompts, (std::vector<PromptDto>{{"p", "T", "C", "D", std::nullopt, {"a"}, true, 3,
                                                    std::nullopt, "c", "u", "m", std::nullopt}}));
  EXPECT_EQ(page->versions, (std::vector<VersionDto>{{"v", "p", "vt", "vc"}}));
}

TEST(PushResponseReading, RejectedIdsOrNone) {
  // A missing list means that nothing was rejected; a null one is an error, as in a pull page.
  EXPECT_EQ(read_push_response("{}")->rejected, std::vector<std::string>{});
  EXPECT_EQ(read_push_response(R"({"rejected":["a","b"],"other":1})")->rejected, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read_push_response(R"({"rejected":null})").error(), "invalid type: null, expected a sequence for field `rejected`");
  EXPECT_EQ(read_push_response(R"({"rejected":[],"rejected":[]})").error(), "a key occurs twice in one object");
  EXPECT_EQ(read_push_response("null").error(), "invalid type: null, expected struct PushResponse");
}

TEST(PushBodyWriting, CompactInTableOrderWithNulls) {
  PushBody body;
  // The last member, the deletion time, is left out here and in the prompt below; it is then empty
  // and must be written as null, not omitted.
  body.folders.push_back({"f1", "Na\"me", std::nullopt, "2024-01-01T00:00:00.000Z", "2024-01-02T00:00:00.000Z"});
  body.folders.push_back({"f2", "Sub", "f1", "2024-01-01T00:00:00.000Z", "2024-01-02T00:00:00.000Z"});
  body.prompts.push_back({"p1", "Title", "Line one\nline \u20ac\x01", "", "f1", {"a", "b"}, false, 0,
                          std::nullopt, "2024-01-01T00:00:00.000Z", "2024-01-03T00:00:00.000Z",
                          "2024-01-03T00:00:00.000Z"});
  body.versions.push_back({"v1", "p1", "old", "2024-01-02T00:00:00.000Z"});
  body.deleted.push_back({"prompt", "p0", "2024-01-04T00:00:00.000Z"});
  // The euro sign stands in an ordinary literal between the raw ones, because a raw literal would
  // keep its escape as plain text.
  const std::string golden =
      R"({"folders":[{"id":"f1","name":"Na\"me","parentId":null,"createdAt":"2024-01-01T00:00:00.000Z",)"
      R"("modifiedAt":"2024-01-02T00:00:00.000Z","deletedAt":null},{"id":"f2","name":"Sub","parentId":"f1",)"
      R"("createdAt":"2024-01-01T00:00:00.000Z","modifiedAt":"2024-01-02T00:00:00.000Z","deletedAt":null}],)"
      R"("prompts":[{"id":"p1","title":"Title","content":"Line one\nline )"
      "\u20ac"
      R"(\u0001","description":"","folderId":"f1","tags":["a","b"],"isFavorite":false,"useCount":0,)"
      R"("lastUsedAt":null,"createdAt":"2024-01-01T00:00:00.000Z","updatedAt":"2024-01-03T00:00:00.000Z",)"
      R"("modifiedAt":"2024-01-03T00:00:00.000Z","deletedAt":null}],)"
      R"("versions":[{"id":"v1","promptId":"p1","content":"old","createdAt":"2024-01-02T00:00:00.000Z"}],)"
      R"("deleted":[{"kind":"prompt","id":"p0","deletedAt":"2024-01-04T00:00:00.000Z"}]})";
  EXPECT_EQ(write_push_body(body), golden);
  // Empty lists are written as [], so the four keys are present even when there is nothing to
  // push.
  EXPECT_EQ(write_push_body(PushBody{}), R"({"folders":[],"prompts":[],"versions":[],"deleted":[]})");
}

TEST(SyncSummaryWriting, FieldsInOrder) {
  // Five different numbers, so that two swapped fields would show; the -1 shows that a negative
  // count is written as it is.
  EXPECT_EQ(dump_json(to_json({4, 3, 2, 1, -1})), R"({"pushed":4,"pulled":3,"conflicts":2,"tooLarge":1,"pending":-1})");
}

}  // namespace
}  // namespace vespra::sync
