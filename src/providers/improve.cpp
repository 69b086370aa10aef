/*
 * Builds the message that asks a model to rewrite a prompt, and turns the model's free-form reply
 * back into a checked result. improve_instruction() spells out the JSON members it wants and
 * parse_improve_answer() looks up those same names, so the two must change together. The parser
 * finds an object anywhere in the reply, then checks and trims each member by itself. Nothing is
 * kept between calls.
 */
#include "providers/improve.h"

#include <fmt/format.h>

#include "platform/json_reader.h"
#include "platform/unicode.h"

namespace vespra::providers {
namespace {

std::string trimmed(std::string_view s) {
  return std::string(unicode::trim(s));
}

const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Accepts a lone string as a list of one, and any other non-array as no changes. Inside an array,
// non-strings and blank strings are skipped: [" a ", 3, ""] gives just "a".
std::vector<std::string> read_changes(const Json* changes) {
  std::vector<std::string> out;
  if (changes == nullptr) return out;
  if (changes->is_string()) {
    if (auto one = trimmed(changes->get_ref<const std::string&>()); !one.empty())
      out.push_back(std::move(one));
    return out;
  }
  if (!changes->is_array()) return out;
  for (const Json& item : *changes) {
    if (!item.is_string()) continue;
    if (auto t = trimmed(item.get_ref<const std::string&>()); !t.empty()) out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

OrderedJson to_json(const ImproveResult& result) {
  OrderedJson j = OrderedJson::object();
  j["improved_prompt"] = result.improved_prompt;
  j["changes"] = result.changes;
  j["why"] = result.why;
  return j;
}

// fmt halves doubled braces, so the four on each side of "variable" reach the model as two. The
// goal and the prompt are passed as arguments, so braces inside them are left alone.
std::string improve_instruction(std::string_view goal, std::string_view prompt_text) {
  return fmt::format(
      "You are an expert prompt engineer. Improve the prompt below to better achieve this goal: {}\n"
      "\n"
      "Rules:\n"
      "- Keep every {{{{variable}}}} placeholder exactly as written (same name, same double braces); "
      "don't add new ones.\n"
      "- Keep the prompt's language and its intent.\n"
      "\n"
      "Answer with ONLY a JSON object, no other text: {{\"improved_prompt\": \"the rewritten prompt\", "
      "\"changes\": [\"2-3 specific improvements you made\"], \"why\": \"one sentence on the main "
      "improvement\"}}\n"
      "\n"
      "<prompt>\n"
      "{}\n"
      "</prompt>",
      goal, prompt_text);
}

// In `Use {x}: {"a":1}` the "{" at index 4 does not read as JSON, the search resumes at 5, and the
// one at 9 gives the object.
std::optional<Json> find_json_object(std::string_view answer) {
  std::size_t from = 0;
  for (std::size_t tried = 0; tried < kMaxObjectStarts; ++tried) {
    const std::size_t start = answer.find('{', from);
    if (start == std::string_view::npos) return std::nullopt;
    // A value that begins with "{" and reads is an object.
    if (auto value = json::read_json_value(answer.substr(start), false)) return value;
    from = start + 1;
  }
  return std::nullopt;
}

std::expected<ImproveResult, std::string> parse_improve_answer(std::string_view answer,
                                                               const std::optional<std::string>& finish) {
  const auto object = find_json_object(answer);
  if (!object) {
    // The finish reason counts only when no object was found; an answer that hit the token limit
    // but still holds a whole object is used.
    if (finish == "length") return std::unexpected("Claude's answer was cut off before it finished.");
    return std::unexpected("Claude's answer had no JSON in it.");
  }
  ImproveResult result;
  if (const Json* prompt = member(*object, "improved_prompt"); prompt != nullptr && prompt->is_string()) {
    result.improved_prompt = trimmed(prompt->get_ref<const std::string&>());
  }
  // A missing, non-string or blank prompt all end up empty here and fail alike, while missing
  // changes or why are tolerated below.
  if (result.improved_prompt.empty()) return std::unexpected("Claude's answer had no improved prompt in it.");
  result.changes = read_changes(member(*object, "changes"));
  if (const Json* why = member(*object, "why"); why != nullptr && why->is_string()) {
    result.why = trimmed(why->get_ref<const std::string&>());
  }
  return result;
}

}  // namespace vespra::providers
