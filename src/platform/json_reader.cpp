#include "platform/json_reader.h"

#include <set>
#include <vector>

#include <fmt/format.h>

namespace vespra::json {
namespace {

using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// Builds the value while it checks the depth and, when asked, that no object repeats a key. The
// first fault stops the parser and is kept as its description.
class CheckedBuilder {
 public:
  CheckedBuilder(Json& out, RepeatedKeys repeated) : dom_(out, false), repeated_(repeated) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& s) { return dom_.string(s); }
  bool binary(Json::binary_t& b) { return dom_.binary(b); }

  bool start_object(std::size_t n) {
    if (!enter()) return false;
    if (repeated_ == RepeatedKeys::refuse) keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(Json::string_t& k) {
    if (repeated_ == RepeatedKeys::refuse && !keys_.back().insert(k).second)
      return stop("a key occurs twice in one object");
    return dom_.key(k);
  }
  bool end_object() {
    --depth_;
    if (repeated_ == RepeatedKeys::refuse) keys_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }

  // nlohmann's own message quotes the text it read, so only the position (1-based; one past the
  // end for a text that stops early) is kept.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    return stop(fmt::format("not valid JSON at byte {}", position));
  }

  const std::optional<std::string>& fault() const { return fault_; }

 private:
  bool enter() {
    if (++depth_ > kMaxDepth) return stop(fmt::format("nested deeper than {} levels", kMaxDepth));
    return true;
  }
  bool stop(std::string description) {
    if (!fault_) fault_ = std::move(description);
    return false;
  }

  DomBuilder dom_;
  RepeatedKeys repeated_;
  std::size_t depth_ = 0;
  std::vector<std::set<std::string, std::less<>>> keys_;
  std::optional<std::string> fault_;
};

std::string_view kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

std::expected<Json, std::string> read_value(std::string_view text, RepeatedKeys repeated) {
  Json out;
  CheckedBuilder builder(out, repeated);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true);
  if (!ok) return std::unexpected(builder.fault().value_or("not valid JSON"));
  return out;
}

std::string invalid_type(const Json& got, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", kind_of(got), expected);
}

const Json* ObjectReader::find(std::string_view key, bool required) {
  if (fault_) return nullptr;
  const auto it = object_.find(key);
  if (it == object_.end()) {
    if (required) fail(fmt::format("missing field `{}`", key));
    return nullptr;
  }
  return &*it;
}

void ObjectReader::fail(std::string description) {
  if (!fault_) fault_ = std::move(description);
}

void ObjectReader::text(std::string_view key, std::string& out) {
  const Json* v = find(key, true);
  if (!v) return;
  if (!v->is_string()) return fail(fmt::format("{} for field `{}`", invalid_type(*v, "a string"), key));
  out = v->get<std::string>();
}

void ObjectReader::opt_text(std::string_view key, std::optional<std::string>& out) {
  const Json* v = find(key, false);
  if (!v || v->is_null()) return;
  if (!v->is_string()) return fail(fmt::format("{} for field `{}`", invalid_type(*v, "a string"), key));
  out = v->get<std::string>();
}

void ObjectReader::field(std::string_view key, bool required,
                         const std::function<std::optional<std::string>(const Json&)>& read) {
  const Json* v = find(key, required);
  if (!v) return;
  if (auto fault = read(*v)) fail(fmt::format("{} for field `{}`", *fault, key));
}

}  // namespace vespra::json
