#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace vespra::shell {

// The folder downloads go to: the desktop's download folder, else ~/Downloads.
std::filesystem::path download_folder();

// A path in `folder` for `suggested` that names no existing file: the name itself, else
// "name (1).ext", "name (2).ext", …  The suggested name is reduced to its last path component,
// so a page can never choose another folder.
std::filesystem::path unique_download_path(const std::filesystem::path& folder, const std::string& suggested,
                                           const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace vespra::shell
