#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vespra {

inline constexpr std::string_view kAppIdentifier = "com.holvik.vespra";

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::expected<std::filesystem::path, std::string> user_data_home();

// The application's own data folder inside it (not created here).
std::expected<std::filesystem::path, std::string> app_data_dir();

// The file this process runs, as /proc/self/exe names it now. Read it at start: once an update
// has replaced the file, the link names the old, deleted one.
std::expected<std::filesystem::path, std::string> running_executable();

}  // namespace vespra
