/*
 * Wraps the embedded array and its separately linked size in a view without copying, so the length
 * does not depend on a terminating NUL.
 */
#include "platform/http/ca_bundle.h"

#include <cstddef>

#ifdef VESPRA_CA_BUNDLE_EMBEDDED
namespace vespra::http::generated {
extern const char ca_bundle_data[];
extern const std::size_t ca_bundle_size;
}  // namespace vespra::http::generated
#endif

namespace vespra::http {

std::string_view ca_bundle() {
#ifdef VESPRA_CA_BUNDLE_EMBEDDED
  return {generated::ca_bundle_data, generated::ca_bundle_size};
#else
  return {};
#endif
}

}  // namespace vespra::http
