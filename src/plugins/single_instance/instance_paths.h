#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vespra::plugins::single_instance {

// Where the instance guard lives: the lock file "<identifier>-sim" and the socket
// "<identifier>-sic" of the first instance.
struct InstancePaths {
  std::filesystem::path lock;
  std::filesystem::path socket;
};

// $XDG_RUNTIME_DIR when it is an absolute path (private to the user and cleared at log-out), else
// the application's data folder.
std::expected<std::filesystem::path, std::string> default_instance_dir();

InstancePaths instance_paths(const std::filesystem::path& dir, std::string_view identifier);

}  // namespace vespra::plugins::single_instance
