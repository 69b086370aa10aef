/*
 * Translates between the JSON text of the command channel and typed calls and answers. A host line
 * is parsed, gives up its id, origin and window, and is then read as an ordinary channel message.
 * Bad input comes back as a fixed sentence in the expected value. Strings and arguments are moved
 * out of the parsed JSON, so a message can be read only once.
 */
#include "shell/channel_message.h"

#include "platform/json_text_writer.h"
#include "platform/utf8.h"
#include "shell/json_text.h"

namespace vespra::shell {

namespace {

constexpr std::string_view kNoCommand = "The command message has no command name.";
constexpr std::string_view kNotJson = "The command message is not valid JSON.";
constexpr std::string_view kNotObject = "The command message is not a JSON object.";
constexpr std::string_view kArgsAndBytes = "The command message has both arguments and bytes.";
constexpr std::string_view kBadBytes = "The command message's bytes must be whole numbers from 0 to 255.";
constexpr std::string_view kHostFields = "The command message's \"origin\" and \"window\" must be text.";

// The member `key` when it is there and not null.
Json* member(Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// One bad element rejects the whole array; an empty array gives an empty body.
std::expected<Bytes, std::string> read_bytes(const Json& array) {
  if (!array.is_array()) return std::unexpected(std::string(kBadBytes));
  Bytes out;
  out.reserve(array.size());
  for (const Json& b : array) {
    // True for signed and unsigned integers alike, but not for floats, so 7 passes and 7.0 is
    // refused.
    if (!b.is_number_integer()) return std::unexpected(std::string(kBadBytes));
    const auto v = b.get<std::int64_t>();
    // An unsigned number too large for int64 comes out negative, for example 18446744073709551615
    // as -1, so the lower bound catches it too.
    if (v < 0 || v > 255) return std::unexpected(std::string(kBadBytes));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

}  // namespace

std::expected<ChannelMessage, std::string> read_channel_message(Json&& message) {
  if (!message.is_object()) return std::unexpected(std::string(kNotObject));
  Json* cmd = member(message, "cmd");
  if (cmd == nullptr || !cmd->is_string()) return std::unexpected(std::string(kNoCommand));
  Json* args = member(message, "args");
  Json* bytes = member(message, "bytes");
  // A null member counts as absent, so {"args":null,"bytes":[1]} passes as a byte message and only
  // two real values clash.
  if (args != nullptr && bytes != nullptr) return std::unexpected(std::string(kArgsAndBytes));

  ChannelMessage out;
  // get_ref throws on another type, so this relies on the is_string check above.
  out.cmd = std::move(cmd->get_ref<std::string&>());
  if (bytes != nullptr) {
    auto body = read_bytes(*bytes);
    if (!body) return std::unexpected(std::move(body.error()));
    out.args = std::move(*body);
  } else {
    out.args = args != nullptr ? std::move(*args) : Json::object();
  }
  return out;
}

std::optional<Json> parse_channel_json(std::string_view text) {
  // Bytes are repaired before parsing because the parser refuses text that is not valid UTF-8.
  std::string valid = utf8::is_valid(text) ? std::string(text) : utf8::decode_lossy(text);
  // The last argument turns exceptions off: bad text gives a discarded value, tested next.
  Json parsed = Json::parse(replace_lone_surrogates(valid), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::string channel_envelope(bool ok, const std::string& json) {
  // Answers can be tens of megabytes: one allocation, one copy.
  const std::string_view head = ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
  std::string out;
  // The extra 1 is the closing brace. For ok and the text 5, that is 19 + 1 + 1 = 21 bytes:
  // {"ok":true,"value":5}.
  out.reserve(head.size() + json.size() + 1);
  out += head;
  out += json;
  out += '}';
  return out;
}

HostRequest read_host_request(std::string_view line) {
  // Starts as the "not valid JSON" failure, so the first early return needs no further work and
  // later ones replace only the message.
  HostRequest request{.id = nullptr, .message = std::unexpected(std::string(kNotJson))};
  std::optional<Json> parsed = parse_channel_json(line);
  if (!parsed) return request;
  if (!parsed->is_object()) {
    request.message = std::unexpected(std::string(kNotObject));
    return request;
  }
  // Taken before the checks that can fail, so that their error answers still carry the id of the
  // request.
  if (Json* id = member(*parsed, "id")) request.id = std::move(*id);
  Json* origin = member(*parsed, "origin");
  Json* window = member(*parsed, "window");
  if ((origin != nullptr && !origin->is_string()) || (window != nullptr && !window->is_string())) {
    request.message = std::unexpected(std::string(kHostFields));
    return request;
  }
  if (origin != nullptr) request.origin = std::move(origin->get_ref<std::string&>());
  if (window != nullptr) request.window = std::move(window->get_ref<std::string&>());
  // Reads only cmd, args and bytes, so the host's own members do no harm in the same object.
  request.message = read_channel_message(std::move(*parsed));
  return request;
}

std::string host_answer(const Json& id, bool ok, const std::string& json, const Texts& texts) {
  // The caller's json goes in unescaped and must already be JSON text. Id 7 with the value 1 and
  // no texts gives {"id":7,"ok":true,"value":1}.
  std::string line = "{\"id\":" + dump_json(id) + ",\"ok\":" + (ok ? "true,\"value\":" : "false,\"error\":") + json;
  if (!texts.empty()) {
    line += ",\"texts\":[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i) line += ',';
      append_json_string(line, texts[i]);
    }
    line += ']';
  }
  line += '}';
  return line;
}

}  // namespace vespra::shell
