#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/invoke.h"

namespace vespra::shell {

// One message of the page's command channel, {"cmd", "args" | "bytes"}, read into the call it
// asks for. The window and the stdio test host both read messages here, so a message means the
// same on either and a bad one gets the same sentence.
struct ChannelMessage {
  std::string cmd;
  Payload args;  // the named arguments (an empty object when none came), or the byte body
};

// Reads a message; `message` is moved from, never copied, so deep arguments cost no stack. A
// message that can't be a call gets the sentence to answer it with.
std::expected<ChannelMessage, std::string> read_channel_message(Json&& message);

// Reads JSON text the way the channel does: a lone surrogate escape and bytes that are not UTF-8
// become U+FFFD. nullopt when the text is not JSON.
std::optional<Json> parse_channel_json(std::string_view text);

// The answer's text: {"ok":true,"value":…} or {"ok":false,"error":…}; `json` is already JSON text.
std::string channel_envelope(bool ok, const std::string& json);

// A request line of the stdio test host: a channel message with its "id", and the "origin" and
// "window" a test may set.
struct HostRequest {
  Json id;  // null when the line had none that could be read
  std::expected<ChannelMessage, std::string> message;
  std::optional<std::string> origin;
  std::string window = "main";
};
HostRequest read_host_request(std::string_view line);

// The host's answer line for the request `id`; an answer's texts go in its "texts" list.
std::string host_answer(const Json& id, bool ok, const std::string& json, const Texts& texts = {});

}  // namespace vespra::shell
