#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "shell/invoke.h"

namespace vespra::shell {

// One resolved permission: which pages and windows may call a command.
struct CommandGrant {
  bool local = true;                         // the embedded page only
  std::vector<std::string> window_patterns;  // glob patterns over window labels
  std::vector<std::string> webview_patterns;
};

struct ScopeRules {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

// The compiled-in permission list of window "main": fixed at start, read-only afterwards.
struct CommandAccessList {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::map<std::string, ScopeRules, std::less<>> global_scopes;
  bool app_permissions = false;

  // Whether a request for `name` from this window, web view and origin may go on.
  bool permits(std::string_view name, std::string_view window, std::string_view webview,
               const Origin& origin) const;
};

// The list as the grants of window "main" resolve: 104 plugin commands and the opener's URL scope.
CommandAccessList build_access_list();

// Glob over labels and URLs: "*" is any run of characters ("/" included); case-sensitive.
bool glob_match(std::string_view pattern, std::string_view text);

// "plugin:<module>|<command>" split; command is empty when there is no "|".
struct PluginCommand {
  std::string_view module;
  std::string_view command;
};
bool parse_plugin_command(std::string_view name, PluginCommand& out);

}  // namespace vespra::shell
