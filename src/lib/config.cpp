/*
 * Builds the application context from compiled-in constants: the main window, the content policy,
 * plugin settings, package details and access list. Both version fields come from VESPRA_VERSION,
 * so they can't differ.
 */
#include "lib/config.h"

#include "build_config.h"
#include "shell/csp.h"

namespace vespra {

shell::AppContext app_context(const shell::PageTable* pages) {
  shell::AppContext c;
  c.product_name = "Vespra";
  c.version = VESPRA_VERSION;
  c.identifier = kIdentifier;
  c.main_window = shell::WindowConfig{
      .label = "main",
      .url = "index.html",
      .title = "Vespra",
      .width = 1400,
      .height = 860,
      .min_width = 1000,
      .min_height = 700,
      .center = true,
  };
  c.csp = std::string(shell::kConfiguredCsp);
  // Keyed by plugin name. A name and value in braces make a member, while {"vespra"} alone makes a
  // one-item list.
  c.plugin_settings = Json{
      {"deep-link", {{"desktop", {{"schemes", {"vespra"}}}}}},
      {"updater",
       {{"endpoints", {VESPRA_UPDATER_ENDPOINT}},
        {"pubkey", VESPRA_UPDATER_PUBKEY},
        {"windows", {{"installMode", "passive"}}}}},
  };
  c.package = shell::PackageInfo{
      .name = "Vespra",
      .version = VESPRA_VERSION,
      .description = "Vespra - Prompt Engineering Workbench",
      .package_name = "vespra",
  };
  c.pages = pages;
  c.acl = shell::build_access_list();
  return c;
}

}  // namespace vespra
