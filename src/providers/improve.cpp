#include "providers/improve.h"

#include <fmt/format.h>

#include "platform/unicode.h"

namespace vespra::providers {
namespace {

// Builds nothing; used to check a value before any of it is allocated.
struct Discard {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
};

using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

// Passes the events on and stops the parser once nesting passes kMaxJsonDepth.
template <class Inner>
class DepthLimited {
 public:
  explicit DepthLimited(Inner& inner) : inner_(inner) {}

  bool null() { return inner_.null(); }
  bool boolean(bool v) { return inner_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return inner_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return inner_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return inner_.number_float(v, s); }
  bool string(Json::string_t& s) { return inner_.string(s); }
  bool binary(Json::binary_t& b) { return inner_.binary(b); }
  bool start_object(std::size_t n) { return enter() && inner_.start_object(n); }
  bool key(Json::string_t& k) { return inner_.key(k); }
  bool end_object() { return leave() && inner_.end_object(); }
  bool start_array(std::size_t n) { return enter() && inner_.start_array(n); }
  bool end_array() { return leave() && inner_.end_array(); }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

 private:
  bool enter() { return ++depth_ <= kMaxJsonDepth; }
  bool leave() {
    --depth_;
    return true;
  }

  Inner& inner_;
  std::size_t depth_ = 0;
};

template <class Inner>
bool parse_with(std::string_view text, bool whole_text, Inner& inner) {
  DepthLimited<Inner> sax(inner);
  return Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, whole_text);
}

std::string trimmed(std::string_view s) {
  return std::string(unicode::trim(s));
}

const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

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

std::optional<Json> read_json_value(std::string_view text, bool whole_text) {
  // Checked first without building: a long broken value then costs no allocations.
  Discard check;
  if (!parse_with(text, whole_text, check)) return std::nullopt;
  Json value;
  Builder builder(value, false);
  if (!parse_with(text, whole_text, builder)) return std::nullopt;
  return value;
}

std::optional<Json> find_json_object(std::string_view answer) {
  std::size_t from = 0;
  for (std::size_t tried = 0; tried < kMaxObjectStarts; ++tried) {
    const std::size_t start = answer.find('{', from);
    if (start == std::string_view::npos) return std::nullopt;
    // A value that begins with "{" and reads is an object.
    if (auto value = read_json_value(answer.substr(start), false)) return value;
    from = start + 1;
  }
  return std::nullopt;
}

std::expected<ImproveResult, std::string> parse_improve_answer(std::string_view answer,
                                                               const std::optional<std::string>& finish) {
  const auto object = find_json_object(answer);
  if (!object) {
    if (finish == "length") return std::unexpected("Claude's answer was cut off before it finished.");
    return std::unexpected("Claude's answer had no JSON in it.");
  }
  ImproveResult result;
  if (const Json* prompt = member(*object, "improved_prompt"); prompt != nullptr && prompt->is_string()) {
    result.improved_prompt = trimmed(prompt->get_ref<const std::string&>());
  }
  if (result.improved_prompt.empty()) return std::unexpected("Claude's answer had no improved prompt in it.");
  result.changes = read_changes(member(*object, "changes"));
  if (const Json* why = member(*object, "why"); why != nullptr && why->is_string()) {
    result.why = trimmed(why->get_ref<const std::string&>());
  }
  return result;
}

}  // namespace vespra::providers
