/*
 * A page message is parsed into an Invoke, and its WebKit reply is parked under a fresh id while
 * the command runs. The responder carries only that id and a weak pointer to the channel, so it
 * can be called from another thread without touching WebKit. The answer returns to the main
 * thread, takes the parked reply out by its id and completes it.
 */
#include "shell/gtk/ipc_channel.h"

#include "shell/app.h"
#include "shell/invoke.h"
#include "shell/gtk/page_message.h"
#include "shell/page_origin.h"

namespace vespra::shell {

namespace {

// Handing an answer to the page costs about 3 ms per MB on this thread.
constexpr std::size_t kLargeAnswer = 256 * 1024;

// The bytes borrow the text without copying it, so it must outlive them; the caller owns the
// returned value.
JSCValue* string_value(JSCContext* context, const std::string& text) {
  // With its length given, the engine takes the text without measuring and rescanning it.
  GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
  return jsc_value_new_string_from_bytes(context, bytes.get());
}

void reply_now(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope,
               const Texts& texts = {}) {
  // Without texts the page gets a plain string; one envelope and two texts arrive as an array of
  // three strings.
  if (texts.empty()) {
    GObjectPtr<JSCValue> v(string_value(context, envelope));
    webkit_script_message_reply_return_value(reply, v.get());
    return;
  }
  GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
  g_ptr_array_add(items, string_value(context, envelope));
  for (const std::string& text : texts) g_ptr_array_add(items, string_value(context, text));
  GObjectPtr<JSCValue> v(jsc_value_new_array_from_garray(context, items));
  // The new array value holds its own references, so this drops only those owned by the list.
  g_ptr_array_unref(items);
  webkit_script_message_reply_return_value(reply, v.get());
}

}  // namespace

IpcChannel::IpcChannel(App& app, WebKitWebView* view) : app_(app), view_(view) {}

void IpcChannel::attach(WebKitUserContentManager* manager) {
  // Connected before the handler is registered, so no message can arrive unheard.
  message_signal_ = connect_signal(manager, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "ipc", nullptr);
}

gboolean IpcChannel::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
  static_cast<IpcChannel*>(self)->receive(value, reply);
  // TRUE tells WebKit that the reply is taken care of, even if it is sent later.
  return TRUE;
}

void IpcChannel::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(value);
  auto message = read_page_message(value);
  if (!message) {
    // An unreadable message is answered on the spot and never gets an id.
    reply_now(reply, context, channel_envelope(false, dump_json(Json(message.error()))));
    return;
  }
  Invoke call;
  call.name = std::move(message->cmd);
  call.args = std::move(message->args);
  const char* uri = webkit_web_view_get_uri(view_);
  // A view without a URI counts as not local and has an empty origin URL, so its commands go
  // through the permission check.
  call.origin.local = uri && is_embedded_page_uri(uri);
  if (!call.origin.local) call.origin.url = uri ? uri : "";
  call.window = "main";
  call.webview = "main";

  const std::uint64_t id = next_id_++;
  // The answer may come long after this signal handler returns, so reply and context each need a
  // reference of their own.
  pending_.emplace(id, Pending{ScriptReplyPtr(webkit_script_message_reply_ref(reply)),
                               GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(context)))});
  // A weak pointer, so a late answer does not keep the channel alive; if the channel is gone, the
  // answer is dropped.
  std::weak_ptr<IpcChannel> weak = weak_from_this();
  call.responder = Responder(
      [weak, id](bool ok, std::string json, Texts texts) {
        // The envelope is written here, off the main thread when the answer came from a task.
        std::string envelope = channel_envelope(ok, json);
        // The envelope already contains this text; freeing it now avoids holding a large answer
        // twice.
        json = {};
        // Texts count towards the size: a 200 KiB envelope with a 100 KiB text makes 300 KiB,
        // above the 256 KiB limit, and takes the bulk lane.
        std::size_t size = envelope.size();
        for (const std::string& text : texts) size += text.size();
        auto deliver = [weak, id, envelope = std::move(envelope), texts = std::move(texts)] {
          if (auto self = weak.lock()) self->answer(id, envelope, texts);
        };
        // Answers made on the main thread go out at once; others hop there first, the large ones
        // behind whatever small answers are waiting.
        if (App::on_main_thread())
          deliver();
        else
          App::post_main(std::move(deliver), size > kLargeAnswer ? App::Lane::bulk : App::Lane::normal);
      },
      call.name);
  // The reply has to be parked before this call, since a command answered at once on the main
  // thread looks up its id before invoke returns.
  app_.invoke(std::move(call));
}

void IpcChannel::answer(std::uint64_t id, const std::string& envelope, const Texts& texts) {
  auto it = pending_.find(id);
  // An id is answered once; a second answer finds nothing and is ignored.
  if (it == pending_.end()) return;
  // Moved out so the entry is gone before WebKit is called; both references drop when this
  // function returns, on the main thread.
  Pending p = std::move(it->second);
  pending_.erase(it);
  reply_now(p.reply.get(), p.context.get(), envelope, texts);
}

}  // namespace vespra::shell
