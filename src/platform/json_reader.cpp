/*
 * Parses JSON text into values under a nesting limit and turns wrong input into short
 * descriptions. read_value builds while it checks and reports the first fault; read_json_value
 * runs a checking pass, then a building pass, and gives no reason. ObjectReader takes fields out
 * of a parsed object and keeps its first fault, after which its later reads do nothing, so a
 * caller can read a run of fields and check once at the end.
 */
#include "platform/json_reader.h"

#include <cstdint>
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
    // There is one key set per open object, so only the innermost counts: {"a":{"a":1}} passes and
    // {"a":1,"a":2} stops at the second a. When repeats are allowed keys_ stays empty, so the mode
    // must be tested before back() is called.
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
    // Arrays and objects share one count, raised before the test: with a limit of 2, [[1]] would
    // pass and [[[1]]] would stop at the third bracket.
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

// serde's wording of a wrong value: its kind and, for a scalar, the value itself.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    // The parser stores negative integers as signed and the others as unsigned, so each is read at
    // its own type; 18446744073709551615 would not fit a signed 64-bit integer.
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    // dump keeps the JSON form: 1.0 prints as 1.0, where fmt would print 1.
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string: return fmt::format("string {}", dump_json(v));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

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

// Passes the events on and stops the parser once nesting passes kMaxDepth.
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
  // Answered here rather than passed on, so Inner needs no parse_error of its own.
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

 private:
  bool enter() { return ++depth_ <= kMaxDepth; }
  bool leave() {
    --depth_;
    return true;
  }

  Inner& inner_;
  std::size_t depth_ = 0;
};

// whole_text decides what may follow the value: the text {"a":1} tail is refused when it is true,
// and accepted with the tail ignored when it is false.
template <class Inner>
bool parse_with(std::string_view text, bool whole_text, Inner& inner) {
  DepthLimited<Inner> sax(inner);
  return Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, whole_text);
}

}  // namespace

std::expected<Json, std::string> read_value(std::string_view text, RepeatedKeys repeated) {
  Json out;
  CheckedBuilder builder(out, repeated);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true);
  // The fallback covers a stop for which no description was recorded. The value may be half built
  // at this point and is dropped.
  if (!ok) return std::unexpected(builder.fault().value_or("not valid JSON"));
  return out;
}

std::string invalid_type(const Json& got, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", kind_of(got), expected);
}

// Other kinds pass, since their type is a separate check. The size is in bytes and max itself is
// allowed: with max 3, a string of two two-byte characters is reported as invalid length 4.
std::optional<std::string> too_long(const Json& v, std::size_t max) {
  if (!v.is_string()) return std::nullopt;
  const std::size_t size = v.get_ref<const std::string&>().size();
  if (size <= max) return std::nullopt;
  return fmt::format("invalid length {}, expected a string of at most {} bytes", size, max);
}

// Unlike invalid_type this repeats a scalar's value, so a 5 is described with its number where
// invalid_type says just integer.
std::string type_mismatch(const Json& got, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(got), expected);
}

// A value that is no array leaves out as it was; a wrong item leaves the items before it, so
// ["a",1] ends with out holding a. Use out only when no fault is returned.
std::optional<std::string> read_text_list(const Json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (const Json& item : v) {
    if (!item.is_string()) return invalid_type(item, "a string");
    out.push_back(item.get<std::string>());
  }
  return std::nullopt;
}

std::optional<Json> read_json_value(std::string_view text, bool whole_text) {
  // Checked first without building: a long broken value then costs no allocations.
  Discard check;
  if (!parse_with(text, whole_text, check)) return std::nullopt;
  Json value;
  DomBuilder builder(value, false);
  if (!parse_with(text, whole_text, builder)) return std::nullopt;
  return value;
}

// The pointer leads into object_ and is good only while that value stays unchanged. A JSON null
// counts as present; nullptr means an absent key or an earlier fault.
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
  // A JSON null is refused here like any other non-string, unlike in opt_text.
  if (!v->is_string()) return fail(fmt::format("{} for field `{}`", invalid_type(*v, "a string"), key));
  out = v->get<std::string>();
}

void ObjectReader::opt_text(std::string_view key, std::optional<std::string>& out) {
  const Json* v = find(key, false);
  // An absent or null field leaves out as it was instead of clearing it, so the caller's starting
  // value stands.
  if (!v || v->is_null()) return;
  if (!v->is_string()) return fail(fmt::format("{} for field `{}`", invalid_type(*v, "a string"), key));
  out = v->get<std::string>();
}

// The callback sees the raw value, JSON null included, and returns its fault without the key,
// which is added here. It is not called when the field is absent or a fault is already held.
void ObjectReader::field(std::string_view key, bool required,
                         const std::function<std::optional<std::string>(const Json&)>& read) {
  const Json* v = find(key, required);
  if (!v) return;
  if (auto fault = read(*v)) fail(fmt::format("{} for field `{}`", *fault, key));
}

}  // namespace vespra::json
