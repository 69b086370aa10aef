/*
 * Fixes the text form of a stored endpoint record and the rule for endpoint ids, calling the
 * functions directly with no app or keychain. Writing is compared as an exact string, and parsing
 * gives an endpoint or nothing. Validating an id gives the name of its keychain entry, with the
 * custom_endpoint: prefix, or an error sentence.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "providers/custom_endpoint_record.h"

namespace vespra::providers {
namespace {

TEST(EndpointRecord, WrittenFormIsCompactWithFixedKeyOrder) {
  // A missing key is still written, as an empty api_key, so the record always has the same three
  // fields.
  EXPECT_EQ(write_custom_endpoint_record({"Local \"LLM\"", "http://localhost:8080/v1", ""}),
            R"({"name":"Local \"LLM\"","base_url":"http://localhost:8080/v1","api_key":""})");
  // Text beyond ASCII is kept as it is and not turned into escapes.
  EXPECT_EQ(write_custom_endpoint_record({"", "https://gw.example", "k é"}),
            R"({"name":"","base_url":"https://gw.example","api_key":"k é"})");
}

TEST(EndpointRecord, ReadFormTable) {
  const CustomEndpoint full{"N", "http://h", "k"};
  const CustomEndpoint keyless{"N", "http://h", ""};
  // Key order and unknown fields don't matter, however deeply they nest. An absent api_key reads
  // as empty, but a null one is refused. Repeats are found after unescaping, and a repeated
  // unknown key counts too. Spaces, tabs and line ends may surround the object; the vertical tab
  // in the last case is not JSON whitespace, so it is trailing text.
  const std::pair<std::string, std::optional<CustomEndpoint>> cases[] = {
      {R"({"name":"N","base_url":"http://h","api_key":"k"})", full},
      {R"({"api_key":"k","base_url":"http://h","name":"N"})", full},
      {" \n{ \"name\" : \"N\", \"base_url\" : \"http://h\" }\r\n\t ", keyless},
      {R"({"name":"N","base_url":"http://h","api_key":"k","extra":{"name":1,"x":[1,{"y":null}]},"n":null})",
       full},
      {R"({"n\u0061me":"N","base_url":"http://h","api_key":"k"})", full},
      // Unreadable: repeated keys (also spelled differently), wrong types, missing fields, trailing text.
      {R"({"name":"N","base_url":"http://h","name":"M"})", std::nullopt},
      {R"({"name":"N","base_url":"http://h","api_key":"k","api_k\u0065y":"j"})", std::nullopt},
      {R"({"name":"N","base_url":"http://h","x":1,"x":2})", std::nullopt},
      {R"({"name":"N","base_url":"http://h","api_key":null})", std::nullopt},
      {R"({"name":1,"base_url":"http://h"})", std::nullopt},
      {R"({"name":"N","base_url":["http://h"]})", std::nullopt},
      {R"({"name":"N","base_url":{"u":"http://h"}})", std::nullopt},
      {R"({"name":"N"})", std::nullopt},
      {R"({"base_url":"http://h"})", std::nullopt},
      {R"({"name":"N","base_url":"http://h"} x)", std::nullopt},
      {R"({"name":"N","base_url":"http://h"}{})", std::nullopt},
      {R"({"name":"N","base_url":"http://h",})", std::nullopt},
      {R"([{"name":"N","base_url":"http://h"}])", std::nullopt},
      {R"("text")", std::nullopt},
      {"", std::nullopt},
      {"{\"name\":\"N\",\"base_url\":\"http://h\"}\x0b", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_custom_endpoint_record(text), expected) << text;
  }
}

TEST(EndpointRecord, IdsAreOneTo64LettersDigitsOrDashes) {
  // 64 is the longest length allowed; the refused list below starts with 65.
  const std::string id64(64, 'a');
  EXPECT_EQ(validate_endpoint_id(id64), "custom_endpoint:" + id64);
  EXPECT_EQ(validate_endpoint_id("0f8fad5b-d9cb-469f-a165-70867728950e"),
            "custom_endpoint:0f8fad5b-d9cb-469f-a165-70867728950e");
  // The é is refused, so only ASCII letters count. A colon is refused as well, which leaves the
  // prefix's colon as the only one in an entry name.
  for (std::string bad : {std::string(65, 'a'), std::string(), std::string("a_b"), std::string("a b"),
                          std::string("é"), std::string("abc/"), std::string(" abc"), std::string("a:b")}) {
    auto r = validate_endpoint_id(bad);
    // Reading error() from a result that holds a value is undefined, so the test stops here.
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error(), "\"" + bad + "\" is not a valid endpoint id");
  }
}

}  // namespace
}  // namespace vespra::providers
