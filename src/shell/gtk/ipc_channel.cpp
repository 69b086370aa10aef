#include "shell/gtk/ipc_channel.h"

#include "platform/utf8.h"
#include "shell/app.h"
#include "shell/invoke.h"
#include "shell/json_text.h"
#include "shell/page_origin.h"

namespace vespra::shell {

namespace {

std::string envelope(bool ok, const std::string& json) {
  return ok ? "{\"ok\":true,\"value\":" + json + "}" : "{\"ok\":false,\"error\":" + json + "}";
}

void reply_now(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  GObjectPtr<JSCValue> v(jsc_value_new_string(context, text.c_str()));
  webkit_script_message_reply_return_value(reply, v.get());
}

// Reads a JSC value as JSON; nullopt when it is not serialisable.
std::optional<Json> to_json(JSCValue* value) {
  if (jsc_value_is_undefined(value) || jsc_value_is_null(value)) return std::nullopt;
  GCharPtr text(jsc_value_to_json(value, 0));
  if (!text) return std::nullopt;
  Json parsed = Json::parse(replace_lone_surrogates(text.get()), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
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

IpcChannel::IpcChannel(App& app, WebKitWebView* view) : app_(app), view_(view) {}

void IpcChannel::attach(WebKitUserContentManager* manager) {
  message_signal_ = connect_signal(manager, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc", nullptr);
}

gboolean IpcChannel::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
  static_cast<IpcChannel*>(self)->receive(value, reply);
  return TRUE;
}

void IpcChannel::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(value);
  GObjectPtr<JSCValue> cmd(jsc_value_object_get_property(value, "cmd"));
  if (!jsc_value_is_string(cmd.get())) {
    reply_now(reply, context, envelope(false, dump_json(Json("The command message has no command name."))));
    return;
  }
  Invoke call;
  GCharPtr name(jsc_value_to_string(cmd.get()));
  call.name = name.get();
  GObjectPtr<JSCValue> bytes(jsc_value_object_get_property(value, "bytes"));
  if (jsc_value_is_array(bytes.get())) {
    Bytes body;
    if (auto j = to_json(bytes.get()); j && j->is_array())
      for (const Json& b : *j)
        if (b.is_number_unsigned() && b.get<unsigned>() < 256) body.push_back(static_cast<std::uint8_t>(b.get<unsigned>()));
    call.args = std::move(body);
  } else {
    GObjectPtr<JSCValue> args(jsc_value_object_get_property(value, "args"));
    call.args = args_to_json(args.get()).value_or(Json::object());
  }
  const char* uri = webkit_web_view_get_uri(view_);
  call.origin.local = uri && is_embedded_page_uri(uri);
  if (!call.origin.local) call.origin.url = uri ? uri : "";
  call.window = "main";
  call.webview = "main";

  const std::uint64_t id = next_id_++;
  pending_.emplace(id, Pending{ScriptReplyPtr(webkit_script_message_reply_ref(reply)),
                               GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(context)))});
  std::weak_ptr<IpcChannel> weak = weak_from_this();
  call.responder = Responder(
      [weak, id](bool ok, std::string json) {
        auto deliver = [weak, id, ok, json = std::move(json)] {
          if (auto self = weak.lock()) self->answer(id, ok, json);
        };
        // Answers made on the main thread go out at once; others hop there first.
        if (App::on_main_thread())
          deliver();
        else
          App::post_main(std::move(deliver));
      },
      call.name);
  app_.invoke(std::move(call));
}

void IpcChannel::answer(std::uint64_t id, bool ok, const std::string& json) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  Pending p = std::move(it->second);
  pending_.erase(it);
  reply_now(p.reply.get(), p.context.get(), envelope(ok, json));
}

}  // namespace vespra::shell
