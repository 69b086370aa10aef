/*
 * Chooses each service address separately: its loopback override if there is one, else the build's
 * constant.
 */
#include "auth/service_urls.h"

#include "build_config.h"
#include "platform/loopback_override.h"

namespace vespra::auth {

ServiceUrls service_urls() {
  return {loopback_override("VESPRA_TEST_CORE_URL").value_or(VESPRA_CORE_URL),
          loopback_override("VESPRA_TEST_API_URL").value_or(VESPRA_API_URL)};
}

}  // namespace vespra::auth
