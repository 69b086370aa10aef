/*
 * Converts a custom endpoint to and from the JSON text kept in its credential entry, and builds
 * that entry's name from an endpoint id. Reading feeds SAX events to RecordReader, which tracks
 * the nesting depth and the latest top-level key; a callback that returns false stops the parse.
 * Only after a parse that succeeds to the end is the result taken, and that is where the required
 * members are checked.
 */
#include "providers/custom_endpoint_record.h"

#include <set>

#include <fmt/format.h>

#include "platform/json.h"

namespace vespra::providers {

namespace {

// nlohmann's DOM keeps the last of repeated keys without a word, so the record is read through
// SAX events, where repeats and stray types are seen.
class RecordReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return other_value(); }
  bool boolean(bool) { return other_value(); }
  bool number_integer(number_integer_t) { return other_value(); }
  bool number_unsigned(number_unsigned_t) { return other_value(); }
  bool number_float(number_float_t, const string_t&) { return other_value(); }
  bool binary(binary_t&) { return other_value(); }

  bool string(string_t& s) {
    if (depth_ == 0) return false;
    if (depth_ == 1) {
      if (key_ == "name") {
        name_ = std::move(s);
      } else if (key_ == "base_url") {
        base_url_ = std::move(s);
      } else if (key_ == "api_key") {
        api_key_ = std::move(s);
      }
    }
    return true;
  }

  // At depth 0 this opens the record itself; at depth 1 it is a member's value, allowed only under
  // an unknown key. In {"x":{"name":1}} the inner name sits at depth 2, so it is neither stored
  // nor type-checked.
  bool start_object(std::size_t) {
    if (depth_ == 1 && !other_value()) return false;
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  // Unlike an object, an array can't be the record, so depth 0 is refused here.
  bool start_array(std::size_t) {
    if (depth_ == 0 || !other_value()) return false;
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }

  bool key(string_t& k) {
    if (depth_ != 1) return true;  // inside a skipped value
    // Unknown keys are remembered too, so repeating one of them also makes the record unreadable.
    // The set takes a copy, which leaves k intact for the move below.
    if (!keys_.insert(k).second) return false;
    key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<CustomEndpoint> result() const {
    // Present but empty passes; only a member that never appeared fails.
    if (!name_ || !base_url_) return std::nullopt;
    return CustomEndpoint{*name_, *base_url_, api_key_.value_or("")};
  }

 private:
  // A value that is not a string: fine for an unknown key, fatal for ours and at the top.
  bool other_value() const {
    if (depth_ == 0) return false;
    if (depth_ > 1) return true;
    return key_ != "name" && key_ != "base_url" && key_ != "api_key";
  }

  int depth_ = 0;
  std::set<std::string, std::less<>> keys_;
  std::string key_;
  std::optional<std::string> name_, base_url_, api_key_;
};

// Spelled-out ASCII ranges keep the locale out of it and refuse the bytes of multi-byte UTF-8
// characters.
bool is_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::string write_custom_endpoint_record(const CustomEndpoint& e) {
  // OrderedJson keeps insertion order, so the assignments below fix the order of the keys in the
  // text.
  OrderedJson j = OrderedJson::object();
  j["name"] = e.name;
  j["base_url"] = e.base_url;
  j["api_key"] = e.api_key;
  return dump_json(j);
}

std::optional<CustomEndpoint> parse_custom_endpoint_record(std::string_view text) {
  RecordReader reader;
  // The final true asks for a strict parse, which fails on text left after the object.
  if (!Json::sax_parse(text, &reader, Json::input_format_t::json, true)) return std::nullopt;
  return reader.result();
}

std::expected<std::string, std::string> validate_endpoint_id(std::string_view id) {
  // The length counts bytes, which equals characters for any id that passes, since those are
  // ASCII.
  bool ok = !id.empty() && id.size() <= 64;
  for (char c : id) ok = ok && is_id_char(c);
  if (!ok) return std::unexpected(fmt::format("\"{}\" is not a valid endpoint id", id));
  return fmt::format("custom_endpoint:{}", id);
}

}  // namespace vespra::providers
