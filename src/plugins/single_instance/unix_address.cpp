/*
 * Turns a filesystem path into a Unix socket address and its length, or into nothing when the path
 * does not fit one.
 */
#include "plugins/single_instance/unix_address.h"

#include <cstddef>
#include <cstring>

namespace vespra::plugins::single_instance {

std::optional<UnixAddress> unix_address(const std::filesystem::path& path) {
  const std::string& s = path.native();
  UnixAddress a;
  // On Linux sun_path holds 108 bytes, so 107 is the longest path that leaves room for the
  // terminator. An embedded NUL would cut the name short.
  if (s.empty() || s.size() >= sizeof(a.addr.sun_path) || s.find('\0') != std::string::npos)
    return std::nullopt;
  a.addr.sun_family = AF_UNIX;
  std::memcpy(a.addr.sun_path, s.data(), s.size());
  // For "/run/a" on Linux this is 2 + 6 + 1 = 9: the family field, the path and its terminator.
  a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + s.size() + 1);
  return a;
}

}  // namespace vespra::plugins::single_instance
