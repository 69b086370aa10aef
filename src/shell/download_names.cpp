/*
 * Picks where a download is saved: the user's download folder, and in it a name that is not yet
 * taken.
 */
#include "shell/download_names.h"

#include <glib.h>

#include <fmt/format.h>

namespace vespra::shell {

std::filesystem::path download_folder() {
  // GLib gives null when no download folder is configured.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

std::filesystem::path unique_download_path(const std::filesystem::path& folder, const std::string& suggested,
                                           const std::function<bool(const std::filesystem::path&)>& exists) {
  // Keeps only the last part of the suggestion, so "../a/b.txt" becomes "b.txt" inside the folder.
  std::string name = std::filesystem::path(suggested).filename().string();
  if (name.empty() || name == "." || name == "..") name = "download";
  const std::filesystem::path base(name);
  const std::string stem = base.stem().string();
  const std::string ext = base.extension().string();
  std::filesystem::path candidate = folder / name;
  // The number goes before the last extension: if "a.tar.gz" exists, "a.tar (1).gz" is tried next.
  for (int i = 1; exists(candidate); ++i) candidate = folder / fmt::format("{} ({}){}", stem, i, ext);
  return candidate;
}

}  // namespace vespra::shell
