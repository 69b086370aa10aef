/*
 * Holds the table of plugin commands the page may call and decides whether a given call may go on.
 * At start the table is expanded into a map keyed by full command name, with a grant for local
 * pages in window "main" under each name. A check looks the name up, lets denials win over grants,
 * and refuses whatever no grant covers. Window and web view labels are compared with the grants'
 * patterns by the wildcard matcher below.
 */
#include "shell/acl.h"

#include <array>

namespace vespra::shell {

namespace {

// The views refer to string literals, which live as long as the program.
struct ModuleGrants {
  std::string_view module;
  std::vector<std::string_view> commands;
};

// What "core:default", "core:window:allow-destroy", "opener:default", "sql:default",
// "sql:allow-execute", "updater:default" and "process:allow-restart" resolve to.
const std::vector<ModuleGrants>& granted_commands() {
  // Built on the first call and shared afterwards. A command left out of this table gets no entry
  // in the access list and is therefore refused.
  static const std::vector<ModuleGrants> grants = {
      {"app",
       {"bundle_type", "framework_version", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"restart"}},
      {"resources", {"close"}},
      {"sql", {"close", "execute", "load", "select", "select_packed"}},  // select_packed: select, texts apart
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "destroy", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
  };
  return grants;
}

bool grant_matches(const CommandGrant& g, std::string_view window, std::string_view webview, const Origin& origin) {
  // The origin has to be of the same kind as the grant: a local grant does not cover a remote
  // page, nor the other way round.
  if (g.local != origin.local) return false;
  // One matching pattern from either list is enough, and a grant with both lists empty matches
  // nothing. The grants built below have no web view patterns, so for them the window label
  // decides.
  for (const auto& p : g.webview_patterns)
    if (glob_match(p, webview)) return true;
  for (const auto& p : g.window_patterns)
    if (glob_match(p, window)) return true;
  return false;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // The wildcard is tested before the literal comparison. Otherwise pattern "*" against text
    // "*x" would use up its star on the first character and then fail on "x".
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      // `mark` is where the text covered by this star begins; the star covers nothing at first and
      // grows by one character with each retry.
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Retry with the last star one character longer. For "a*c" against "abcc" the star first
      // covers nothing and "c" fails on "b"; covering "b" matches the first "c" but leaves text
      // over; covering "bc" matches to the end. Earlier stars need no retry, since the last one
      // can take up any extra text.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so what remains of the pattern may only be stars: "main*" matches "main",
  // "mainx" does not. An empty pattern matches only an empty text.
  return p == pattern.size();
}

bool parse_plugin_command(std::string_view name, PluginCommand& out) {
  constexpr std::string_view prefix = "plugin:";
  // On false `out` is left untouched, so callers must look at the result before using it.
  if (!name.starts_with(prefix)) return false;
  std::string_view rest = name.substr(prefix.size());
  auto bar = rest.find('|');
  // Without a bar `find` gives npos and the whole rest becomes the module. Both parts are views
  // into `name` and last only as long as its characters.
  out.module = rest.substr(0, bar);
  if (bar == std::string_view::npos) {
    out.command = {};
  } else {
    std::string_view cmd = rest.substr(bar + 1);
    // Anything from a second bar on is dropped: "plugin:sql|select|x" gives module "sql" and
    // command "select".
    out.command = cmd.substr(0, cmd.find('|'));
  }
  return true;
}

bool CommandAccessList::permits(std::string_view name, std::string_view window, std::string_view webview,
                                const Origin& origin) const {
  // A denial is compared by origin kind alone; its window and web view patterns play no part. It
  // is checked first so that it outranks any grant for the same name.
  if (auto it = denied.find(name); it != denied.end())
    for (const auto& g : it->second)
      if (g.local == origin.local) return false;
  // The name is looked up exactly, without wildcards, so it must have the very form that
  // build_access_list writes.
  auto it = allowed.find(name);
  if (it == allowed.end()) return false;
  for (const auto& g : it->second)
    if (grant_matches(g, window, webview, origin)) return true;
  return false;
}

CommandAccessList build_access_list() {
  CommandAccessList acl;
  for (const auto& m : granted_commands())
    for (auto cmd : m.commands) {
      CommandGrant g;
      g.local = true;
      g.window_patterns = {"main"};
      // Yields keys such as "plugin:sql|load". If the table named a command twice, emplace would
      // keep the first entry.
      acl.allowed.emplace(std::string("plugin:") + std::string(m.module) + "|" + std::string(cmd),
                          std::vector<CommandGrant>{g});
    }
  // These URL patterns are stored as data for the opener; permits() does not consult them, so
  // passing that check says nothing about the URL.
  ScopeRules opener;
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) opener.allow.push_back(Json{{"url", url}});
  acl.global_scopes.emplace("opener", std::move(opener));
  acl.app_permissions = false;
  return acl;
}

}  // namespace vespra::shell
