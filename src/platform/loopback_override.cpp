/*
 * Accepts an address by strict character checks, and lets an environment variable through only
 * when it passes them.
 */
#include "platform/loopback_override.h"

#include <cstdlib>

namespace vespra {

bool is_loopback_base(std::string_view s) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (!s.starts_with(prefix)) return false;
  std::string_view port = s.substr(prefix.size());
  // Five digits keep the sum at 99999 or less, so it cannot overflow before the range check;
  // refusing a leading zero also rules out port 0.
  if (port.empty() || port.size() > 5 || port.front() == '0') return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

std::optional<std::string> loopback_override([[maybe_unused]] const char* name) {
#ifdef VESPRA_TEST_HOOKS
  if (const char* env = std::getenv(name); env && is_loopback_base(env)) return std::string(env);
#endif
  return std::nullopt;
}

}  // namespace vespra
