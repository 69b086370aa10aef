#pragma once
#include <string>

#include "platform/json.h"
#include "shell/acl.h"

namespace vespra::shell {

struct PageTable;

struct WindowConfig {
  std::string label;
  std::string url;  // the page file the window loads
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool center = false;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string description;
  std::string package_name;
};

// The compiled-in application context: configuration, package information, page files and
// permissions. Made once at start and immutable afterwards.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig main_window;
  std::string csp;        // the configured security policy
  Json plugin_settings;   // plugin name → settings
  PackageInfo package;
  const PageTable* pages = nullptr;  // the embedded page files; none in the test host
  CommandAccessList acl;
};

}  // namespace vespra::shell
