/*
 * Finds folders by falling back step by step: XDG_DATA_HOME, then HOME, then the passwd entry of
 * the real user id. A value counts only when it begins with a slash, and a failure is handed up as
 * its error text. The folders are not checked for existence.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vespra {

namespace {

std::expected<std::filesystem::path, std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home);
  // Services started without HOME still have a passwd entry.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no limit to give. The strings of pw point into buf, so the path
  // is built while buf still lives.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with found left null, so both are tested.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir);
  return std::unexpected(std::string("The home folder could not be found (HOME is not set)."));
}

}  // namespace

std::expected<std::filesystem::path, std::string> user_data_home() {
  // Relative values are invalid by the XDG rules and are ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg);
  auto home = home_dir();
  if (!home) return home;
  return *home / ".local" / "share";
}

std::expected<std::filesystem::path, std::string> app_data_dir() {
  auto base = user_data_home();
  if (!base) return base;
  return *base / kAppIdentifier;
}

std::expected<std::filesystem::path, std::string> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return path;
}

}  // namespace vespra
