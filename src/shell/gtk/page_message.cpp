#include "shell/gtk/page_message.h"

#include <optional>

#include "platform/handles.h"
#include "platform/utf8.h"

namespace vespra::shell {

namespace {

bool is_absent(JSCValue* value) { return jsc_value_is_undefined(value) || jsc_value_is_null(value); }

// Reads a JSC value as JSON; nullopt when it is not serialisable.
std::optional<Json> to_json(JSCValue* value) {
  if (is_absent(value)) return std::nullopt;
  GCharPtr text(jsc_value_to_json(value, 0));
  if (!text) return std::nullopt;
  return parse_channel_json(text.get());
}

// Reads the named arguments. Text values come from the engine as UTF-8 directly, several times
// faster than through JSON text for large ones (a 32 MiB export); the rest goes through JSON.
std::optional<Json> args_to_json(JSCValue* args) {
  if (!jsc_value_is_object(args) || jsc_value_is_array(args) || jsc_value_is_function(args)) return to_json(args);
  Json out = Json::object();
  GStrvPtr names(jsc_value_object_enumerate_properties(args));
  for (gchar** name = names.get(); name != nullptr && *name != nullptr; ++name) {
    GObjectPtr<JSCValue> v(jsc_value_object_get_property(args, *name));
    if (jsc_value_is_string(v.get())) {
      GBytesPtr bytes(jsc_value_to_string_as_bytes(v.get()));
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
      std::string text(data != nullptr ? data : "", size);
      // The engine drops lone surrogates here, so a text that came out shorter than the page's
      // takes the JSON way, which turns each into U+FFFD.
      GObjectPtr<JSCValue> length(jsc_value_object_get_property(v.get(), "length"));
      if (utf8::is_valid(text) && utf8::utf16_length(text) == static_cast<std::size_t>(jsc_value_to_double(length.get()))) {
        out[*name] = std::move(text);
        continue;
      }
    }
    if (auto j = to_json(v.get())) out[*name] = std::move(*j);
  }
  return out;
}

}  // namespace

std::expected<ChannelMessage, std::string> read_page_message(JSCValue* value) {
  if (!jsc_value_is_object(value) || jsc_value_is_array(value) || jsc_value_is_function(value))
    return read_channel_message(to_json(value).value_or(Json()));
  Json message = Json::object();
  GObjectPtr<JSCValue> cmd(jsc_value_object_get_property(value, "cmd"));
  if (jsc_value_is_string(cmd.get())) {
    GCharPtr name(jsc_value_to_string(cmd.get()));
    message["cmd"] = name.get();
  }
  GObjectPtr<JSCValue> args(jsc_value_object_get_property(value, "args"));
  if (!is_absent(args.get())) message["args"] = args_to_json(args.get()).value_or(Json::object());
  GObjectPtr<JSCValue> bytes(jsc_value_object_get_property(value, "bytes"));
  // A value that is no JSON at all is no byte list either: an object stands for it.
  if (!is_absent(bytes.get())) message["bytes"] = to_json(bytes.get()).value_or(Json::object());
  return read_channel_message(std::move(message));
}

}  // namespace vespra::shell
