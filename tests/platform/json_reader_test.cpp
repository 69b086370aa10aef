/*
 * Checks how JSON text becomes a value or a struct, and how refusals are worded. read_value takes
 * exactly one value, read_record fills a struct through a callback that names its fields, and
 * read_json_value can also stop after the first value. Fault sentences give a position, a type or
 * a field name; the inputs carry a made-up secret that must not turn up in them.
 */
#include "platform/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace vespra::json {
namespace {

TEST(JsonReader, ReadsOneValueAndNamesWhatIsWrongWithoutQuotingIt) {
  // Positions count from 1 and name the byte where reading failed. The unclosed object is 17 bytes
  // long, so its end is byte 18. In the text with a tail, the 't' at byte 20 could still begin
  // "true", and the 'a' at byte 21 rules that out.
  const std::pair<std::string, std::string> faults[] = {
      {"", "not valid JSON at byte 1"},
      {"{\"token\":\"s3cr3t\"", "not valid JSON at byte 18"},  // the end of the text
      {"{\"token\":\"s3cr3t\"} tail", "not valid JSON at byte 21"},
      {"{\"a\":1,\"a\":2}", "a key occurs twice in one object"},
      {"[{\"x\":{\"k\":1,\"k\":1}}]", "a key occurs twice in one object"},
      {"\"\xff\"", "not valid JSON at byte 2"},
      {std::string(129, '[') + std::string(129, ']'), "nested deeper than 128 levels"},
  };
  for (const auto& [text, fault] : faults) {
    auto got = read_value(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error(), fault) << text;
    EXPECT_EQ(got.error().find("s3cr3t"), std::string::npos);
  }
  // Exactly 128 levels still pass; the fault above has one more.
  EXPECT_EQ(read_value(std::string(128, '[') + std::string(128, ']')).has_value(), true);
  EXPECT_EQ(read_value(" {\"a\":[1,{\"b\":null}]}\n"), Json::parse(R"({"a":[1,{"b":null}]})"));
  // The same key in two objects is no repeat.
  EXPECT_TRUE(read_value(R"([{"a":1},{"a":2}])"));
  EXPECT_EQ(read_value(R"({"a":1,"a":2})", RepeatedKeys::last_wins), Json::parse(R"({"a":2})"));
}

struct Record {
  std::string id;
  std::optional<std::string> email;
};

// text makes a field required and accepts only a string; opt_text also accepts null and then
// leaves the optional empty.
std::expected<Record, std::string> read(std::string_view text) {
  return read_record<Record>(text, "struct Record", [](ObjectReader& r, Record& out) {
    r.text("id", out.id);
    r.opt_text("email", out.email);
  });
}

TEST(JsonReader, RecordsTakeTheirFieldsAndIgnoreOtherKeys) {
  auto full = read(R"({"email":"a@b.c","id":"1","other":[1,{"deep":true}]})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->id, "1");
  EXPECT_EQ(full->email, "a@b.c");
  auto bare = read(R"({"id":"1","email":null})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->email, std::nullopt);

  const std::pair<std::string, std::string> faults[] = {
      {R"({"email":"a@b.c"})", "missing field `id`"},
      {R"({"id":5})", "invalid type: integer, expected a string for field `id`"},
      {R"({"id":"1","email":["s3cr3t"]})", "invalid type: sequence, expected a string for field `email`"},
      {R"({"id":"1","email":{"x":"s3cr3t"}})", "invalid type: map, expected a string for field `email`"},
      {R"({"id":null})", "invalid type: null, expected a string for field `id`"},
      {R"(["1"])", "invalid type: sequence, expected struct Record"},
      {R"("s3cr3t")", "invalid type: string, expected struct Record"},
      {R"({"id":"1","id":"2"})", "a key occurs twice in one object"},
  };
  for (const auto& [text, fault] : faults) EXPECT_EQ(read(text), std::unexpected(fault)) << text;
}

// With true the whole text must be one value, with blanks allowed around it; with false whatever
// follows the first value is ignored. Bad input, including empty text and extreme nesting, gives a
// result that tests false.
TEST(ReadJsonValue, WholeTextOrFirstValue) {
  EXPECT_EQ(read_json_value(" {\"a\":[1]} \n", true), Json::parse(R"({"a":[1]})"));
  EXPECT_FALSE(read_json_value("{\"a\":1} x", true));
  EXPECT_EQ(read_json_value("{\"a\":1} x", false), Json::parse(R"({"a":1})"));
  EXPECT_FALSE(read_json_value("<html>", true));
  EXPECT_FALSE(read_json_value("", true));
  EXPECT_FALSE(read_json_value(std::string(200000, '['), true));
  EXPECT_EQ(read_json_value("[1,2]", true), Json::parse("[1,2]"));
}

}  // namespace
}  // namespace vespra::json
