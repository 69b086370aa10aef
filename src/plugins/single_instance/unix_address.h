#pragma once
#include <sys/socket.h>
#include <sys/un.h>

#include <filesystem>
#include <optional>

namespace vespra::plugins::single_instance {

struct UnixAddress {
  sockaddr_un addr{};
  socklen_t length = 0;
};

// Nothing when the path does not fit a socket address.
std::optional<UnixAddress> unix_address(const std::filesystem::path& path);

}  // namespace vespra::plugins::single_instance
