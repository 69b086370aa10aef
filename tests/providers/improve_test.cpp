#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/improve.h"

namespace vespra::providers {
namespace {

std::string found(std::string_view answer) {
  auto object = find_json_object(answer);
  return object ? object->dump() : "<none>";
}

// An object whose innermost array sits `levels` deep.
std::string nested(std::size_t levels) {
  return std::string(levels - 1, '[').insert(0, "{\"a\":") + std::string(levels - 1, ']') + "}";
}

TEST(FindJsonObject, TakesTheFirstObjectThatReads) {
  struct Case {
    std::string answer;
    std::string object;
  };
  const std::vector<Case> cases = {
      {R"({"a":1})", R"({"a":1})"},
      {"Sure! Here it is:\n```json\n{\"a\": [1, {\"b\": \"}{\"}]}\n```\nHope that helps.",
       R"({"a":[1,{"b":"}{"}]})"},
      {R"(First { not json, then {"a":1} and {"b":2})", R"({"a":1})"},
      // An object nested inside a broken one is still found.
      {R"({"outer": {"inner": true} oops)", R"({"inner":true})"},
      {R"({"a":"\"}\\"} trailing text {)", R"({"a":"\"}\\"})"},
      {"{\"a\":1", "<none>"},
      {"no braces at all", "<none>"},
      {"", "<none>"},
      {"{}", "{}"},
      {"{'a': 1} {\"a\":tru}", "<none>"},
      {"{\"a\":1,}", "<none>"},
      {"{\"a\":01}", "<none>"},
      {"{\"a\":\"line\nbreak\"}", "<none>"},  // a raw control character in a string is not JSON
      {nested(128), Json::parse(nested(128)).dump()},
      {nested(129), "<none>"},
      {"{{{{" + nested(129) + "x", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(found(c.answer), c.object) << c.answer.substr(0, 80);
}

TEST(FindJsonObject, TriesAtMostFiftyBraces) {
  const std::string object = R"({"a":1})";
  EXPECT_EQ(found(std::string(49, '{') + object), object);
  EXPECT_EQ(found(std::string(50, '{') + object), "<none>");
  // Braces inside a string that broke the reader count as tries too.
  EXPECT_EQ(found("{x" + std::string(48, '{') + object), object);
  EXPECT_EQ(found("{x" + std::string(49, '{') + object), "<none>");
}

std::string parsed(std::string_view answer, std::optional<std::string> finish = "stop") {
  auto r = parse_improve_answer(answer, finish);
  if (!r) return "error: " + r.error();
  return to_json(*r).dump();
}

TEST(ParseImproveAnswer, Cases) {
  struct Case {
    std::string answer;
    std::optional<std::string> finish;
    std::string result;
  };
  const std::vector<Case> cases = {
      {R"({"improved_prompt":"  Better.\n","changes":["one"],"why":" Clearer. "})", "stop",
       R"({"improved_prompt":"Better.","changes":["one"],"why":"Clearer."})"},
      {R"(Intro. { broken, then {"improved_prompt":"P"})", "stop",
       R"({"improved_prompt":"P","changes":[],"why":""})"},
      {R"({"improved_prompt":"P","changes":"  only one  "})", "stop",
       R"({"improved_prompt":"P","changes":["only one"],"why":""})"},
      {R"({"improved_prompt":"P","changes":["a", "", 3, "  b  ", null, ["c"]],"why":7})", "stop",
       R"({"improved_prompt":"P","changes":["a","b"],"why":""})"},
      {R"({"improved_prompt":"P","changes":"   ","why":null})", "stop",
       R"({"improved_prompt":"P","changes":[],"why":""})"},
      {R"({"improved_prompt":"P","changes":{"a":"b"},"extra":1})", "stop",
       R"({"improved_prompt":"P","changes":[],"why":""})"},
      {"{\"improved_prompt\":\"\\u00a0P\\u3000\"}", "stop",
       R"({"improved_prompt":"P","changes":[],"why":""})"},
      // A complete object is accepted even when the answer then hit the token limit.
      {R"({"improved_prompt":"P"} and then some more text that was cu)", "length",
       R"({"improved_prompt":"P","changes":[],"why":""})"},
      {R"({"improved_prompt":"P", "changes": ["a", "b)", "length",
       "error: Claude's answer was cut off before it finished."},
      {R"({"improved_prompt":"P", "changes": ["a", "b)", "stop", "error: Claude's answer had no JSON in it."},
      {"I can't help with that.", std::nullopt, "error: Claude's answer had no JSON in it."},
      {R"({"improved_prompt":"  \n "})", "stop", "error: Claude's answer had no improved prompt in it."},
      {R"({"improved_prompt":["P"]})", "stop", "error: Claude's answer had no improved prompt in it."},
      {R"({"prompt":"P"})", "length", "error: Claude's answer had no improved prompt in it."},
      // Only the first object counts.
      {R"({"note":"x"} {"improved_prompt":"P"})", "stop",
       "error: Claude's answer had no improved prompt in it."},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.answer, c.finish), c.result) << c.answer;
}

TEST(ImproveInstruction, ByteForByte) {
  const std::string expected =
      "You are an expert prompt engineer. Improve the prompt below to better achieve this goal: Be brief\n"
      "\n"
      "Rules:\n"
      "- Keep every {{variable}} placeholder exactly as written (same name, same double braces); don't add "
      "new ones.\n"
      "- Keep the prompt's language and its intent.\n"
      "\n"
      "Answer with ONLY a JSON object, no other text: {\"improved_prompt\": \"the rewritten prompt\", "
      "\"changes\": [\"2-3 specific improvements you made\"], \"why\": \"one sentence on the main "
      "improvement\"}\n"
      "\n"
      "<prompt>\n"
      "  Line one {{name}}\n\nline three {}  \n"
      "</prompt>";
  EXPECT_EQ(improve_instruction("Be brief", "  Line one {{name}}\n\nline three {}  "), expected);
}

}  // namespace
}  // namespace vespra::providers
