#pragma once
// The web view's own handle types, owned with the template of platform/handles.h.
#include <webkit2/webkit2.h>

#include "platform/handles.h"

namespace vespra {

using ScriptReplyPtr = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using UserScriptPtr = Owned<WebKitUserScript, webkit_user_script_unref>;
using ApplicationInfoPtr = Owned<WebKitApplicationInfo, webkit_application_info_unref>;

}  // namespace vespra
