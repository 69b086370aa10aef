#pragma once
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "shell/gtk/web_handles.h"
#include "shell/invoke.h"

namespace vespra::shell {

class App;

// The page's command channel: the script message handler "ipc" with reply. Each message
// {"cmd", "args" | "bytes"} becomes an Invoke; its answer goes back as the JSON text of
// {"ok": true, "value": …} or {"ok": false, "error": …}; an answer with texts beside its JSON goes
// as a list, that JSON text first and then the texts. Pending replies live here, on the main
// thread, so every WebKit and JSC call (unref included) happens there.
class IpcChannel : public std::enable_shared_from_this<IpcChannel> {
 public:
  IpcChannel(App& app, WebKitWebView* view);
  IpcChannel(const IpcChannel&) = delete;
  IpcChannel& operator=(const IpcChannel&) = delete;

  // Connects to the content manager; call once after construction.
  void attach(WebKitUserContentManager* manager);

 private:
  struct Pending {
    ScriptReplyPtr reply;
    GObjectPtr<JSCContext> context;
  };
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);
  void answer(std::uint64_t id, const std::string& envelope, const Texts& texts);

  App& app_;
  WebKitWebView* view_;
  std::unordered_map<std::uint64_t, Pending> pending_;
  std::uint64_t next_id_ = 1;
  SignalConnection message_signal_;  // last: disconnected before anything else goes
};

}  // namespace vespra::shell
