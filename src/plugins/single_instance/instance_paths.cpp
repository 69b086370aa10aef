/*
 * Picks the folder for the instance guard and derives the lock and socket paths in it from the
 * application identifier.
 */
#include "plugins/single_instance/instance_paths.h"

#include <cstdlib>

#include "platform/paths.h"

namespace vespra::plugins::single_instance {

std::expected<std::filesystem::path, std::string> default_instance_dir() {
  // A relative value is passed over because starts from different working directories would
  // resolve it to different places.
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') return std::filesystem::path(run);
  return app_data_dir();
}

InstancePaths instance_paths(const std::filesystem::path& dir, std::string_view identifier) {
  const std::string id(identifier);
  return {dir / (id + "-sim"), dir / (id + "-sic")};
}

}  // namespace vespra::plugins::single_instance
