/*
 * Remembers which environment variables this process set itself, so that a started program's
 * environment can be built without them.
 */
#include "shell/own_env.h"

#include <glib.h>

#include <algorithm>
#include <string_view>

extern char** environ;

namespace vespra::shell {

namespace {
std::vector<std::string>& names() {
  static std::vector<std::string> list;
  return list;
}
}  // namespace

void set_own_env(const char* name, const char* value) {
  if (g_getenv(name)) return;
  g_setenv(name, value, TRUE);
  // Only a name that was unset is recorded; a value the user gave, even an empty one, is still
  // passed on.
  names().emplace_back(name);
}

const std::vector<std::string>& own_env_names() { return names(); }

std::vector<char*> user_environment(std::vector<std::string>& storage) {
  storage.clear();
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    std::string_view key = entry.substr(0, entry.find('='));
    if (std::ranges::find(names(), key) != names().end()) continue;
    storage.emplace_back(entry);
  }
  std::vector<char*> out;
  out.reserve(storage.size() + 1);
  // Pointers are taken once storage has stopped growing, since a reallocation would leave them
  // dangling.
  for (auto& s : storage) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace vespra::shell
