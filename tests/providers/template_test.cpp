/*
 * Checks fill_template, which puts values in place of {{name}} placeholders. A table of small
 * cases runs through one parameterised test that compares the whole output. Together the cases fix
 * two rules: names match byte for byte, including blanks and braces, and text that was inserted is
 * not searched again. A separate test runs a large template.
 */
#include "providers/template.h"

#include <gtest/gtest.h>

namespace vespra::providers {
namespace {

struct FillCase {
  // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  std::string text;
  std::map<std::string, std::string> variables;
  std::string expected;
};

class FillTemplate : public testing::TestWithParam<FillCase> {};

TEST_P(FillTemplate, Fills) {
  const auto& c = GetParam();
  EXPECT_EQ(fill_template(c.text, c.variables), c.expected);
}

// In extra_opening_brace the name at the first brace would be "{a", which is unknown, so that
// brace is copied and the match starts one byte later, giving "{X". In value_next_to_placeholder
// the inserted "{{" meets the literal "b}}" and looks like a placeholder, yet must stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillTemplate,
    testing::Values(
        FillCase{"every_occurrence", "Hello {{name}}, bye {{name}}", {{"name", "Ana"}}, "Hello Ana, bye Ana"},
        FillCase{"unknown_kept", "{{a}}{{b}}", {{"a", "1"}}, "1{{b}}"},
        FillCase{"names_untrimmed", "{{ a }}", {{"a", "x"}}, "{{ a }}"},
        FillCase{"blank_name_entry", "{{ a }}", {{" a ", "x"}}, "x"},
        FillCase{"case_sensitive", "{{A}}{{a}}", {{"a", "x"}}, "{{A}}x"},
        FillCase{"empty_value_removes", "{{a}}", {{"a", ""}}, ""},
        FillCase{"unclosed_stays", "{{abc", {{"abc", "v"}}, "{{abc"},
        FillCase{"no_variables", "keep {{a}} as is", {}, "keep {{a}} as is"},
        FillCase{"empty_template", "", {{"a", "x"}}, ""},
        FillCase{"empty_name", "<{{}}|{{}}>", {{"", "E"}}, "<E|E>"},
        FillCase{"brace_in_name", "{{a}b}}", {{"a}b", "X"}}, "X"},
        FillCase{"line_break_in_name", "{{a\nb}}", {{"a\nb", "X"}}, "X"},
        FillCase{"extra_opening_brace", "{{{a}}", {{"a", "X"}}, "{X"},
        FillCase{"multibyte",
                 "\xC3\xA9{{\xC3\xA9}}\xC3\xA9",
                 {{"\xC3\xA9", "\xE2\x82\xAC"}},
                 "\xC3\xA9\xE2\x82\xAC\xC3\xA9"},
        // Inserted values are never scanned, whichever entry comes first in any order.
        FillCase{"value_not_rescanned_a", "{{a}}", {{"a", "{{b}}"}, {"b", "X"}}, "{{b}}"},
        FillCase{"value_not_rescanned_b", "{{b}}", {{"a", "X"}, {"b", "{{a}}"}}, "{{a}}"},
        FillCase{"value_own_placeholder", "{{a}}", {{"a", "{{a}}"}}, "{{a}}"},
        FillCase{"value_next_to_placeholder", "{{a}}b}}", {{"a", "{{"}, {"b", "X"}}, "{{b}}"},
        // Two names can begin at one opening; the longer one wins.
        FillCase{"longest_at_opening", "{{a}}b}}", {{"a", "1"}, {"a}}b", "2"}}, "2"},
        FillCase{"adjacent", "{{a}}{{a}}{{a}}", {{"a", "x"}}, "xxx"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FillTemplateLarge, ManyPlaceholdersStayLinear) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "{{v}} {{unknown}} ";
  // The 5000-byte name never occurs in the text, but it makes any search that tries each length up
  // to the longest name costly at all 200000 openings.
  const std::string out = fill_template(text, {{"v", "x"}, {std::string(5000, 'n'), "y"}});
  // Each round shrinks to the 14 bytes of "x {{unknown}} ", so 1400000 bytes are expected.
  EXPECT_EQ(out.size(), 100000 * std::string("x {{unknown}} ").size());
}

}  // namespace
}  // namespace vespra::providers
