#pragma once

#include <string>
#include <vector>

namespace vespra::shell {

// Environment variables the application sets for its own web view. Programs it starts (a browser
// for a link) and the process it restarts into get the environment the user started it with.

// Sets `name` unless the user set it already; call before any other thread exists.
void set_own_env(const char* name, const char* value);

// The names set_own_env set.
const std::vector<std::string>& own_env_names();

// The environment without the variables set_own_env set, as execve wants it (kept alive by
// `storage`).
std::vector<char*> user_environment(std::vector<std::string>& storage);

}  // namespace vespra::shell
