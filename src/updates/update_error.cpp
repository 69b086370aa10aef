/*
 * Maps each kind of update failure to one finished sentence. Detail and cause are inserted as they
 * stand, so the code that builds the error must supply text that fits: manifest_status with "404"
 * reads "The update server answered 404."
 */
#include "updates/update_error.h"

#include <fmt/format.h>

namespace vespra::updates {

std::string sentence(const UpdateError& e) {
  using K = UpdateError::Kind;
  // Without a default label, a compiler that warns about unhandled enumerators can point out a new
  // Kind that has no sentence.
  switch (e.kind) {
    case K::not_set_up:
      return "Updates are not set up in this build.";
    case K::unreachable:
      return fmt::format("Could not reach the update server: {}", e.detail);
    case K::manifest_status:
      return fmt::format("The update server answered {}.", e.detail);
    case K::manifest_unreadable:
      return fmt::format("The update manifest can't be read: {}", e.detail);
    case K::no_platform:
      return fmt::format("The update manifest has no download for {}.", e.detail);
    case K::not_https:
      return fmt::format("Update addresses must use https: {}", e.detail);
    case K::download_failed:
      return fmt::format("Could not download the update: {}", e.detail);
    case K::other_key:
      return "The update is signed with another key; nothing was installed.";
    case K::bad_signature:
      return "The update's signature doesn't verify; nothing was installed.";
    case K::not_executable:
      return "The update isn't a Vespra program for this computer; nothing was installed.";
    // The one kind that uses cause. The full stop is added here, so the cause should come without
    // one.
    case K::cannot_replace:
      return fmt::format("Vespra can't replace {}: {}. Update it the way you installed it.", e.detail,
                         e.cause);
    case K::not_current:
      return "This update is no longer available. Check again.";
    case K::install_running:
      return "An update is already being installed.";
  }
  // Reached only when kind holds none of the enumerators above.
  return "The update failed.";
}

}  // namespace vespra::updates
