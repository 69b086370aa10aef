/*
 * A command passes the permission check first and then goes to one taker, a module or the invoke
 * handler. Each refusal is answered through the call's own responder.
 */
#include "shell/framework.h"

#include <fmt/format.h>

#include "shell/acl.h"
#include "shell/app.h"
#include "shell/context.h"
#include "shell/module.h"

namespace vespra::shell {

void handle_invoke(App& app, Invoke call, const InvokeHandler& handler) {
  call.app = &app;
  const CommandAccessList& acl = app.context().acl;
  PluginCommand plugin;
  const bool is_plugin = parse_plugin_command(call.name, plugin);

  // A plain command from the local page skips the check unless app_permissions is set; plugin
  // commands and other origins are always checked.
  if (is_plugin || !call.origin.local || acl.app_permissions) {
    if (!acl.permits(call.name, call.window, call.webview, call.origin)) {
      call.responder.reject(fmt::format("Command {} not allowed by ACL", call.name));
      return;
    }
  }
  if (is_plugin) {
    Module* m = app.module(plugin.module);
    if (!m) {
      call.responder.reject(fmt::format("plugin {} not found", plugin.module));
    } else if (!m->handle(plugin.command, call)) {
      call.responder.reject(fmt::format("Command {} not found", plugin.command));
    }
    // A plugin command ends here even when its module is missing, so the invoke handler never sees
    // it.
    return;
  }
  if (!handler || !handler(call)) call.responder.reject(fmt::format("Command {} not found", call.name));
}

}  // namespace vespra::shell
