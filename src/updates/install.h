#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "updates/update_error.h"

namespace vespra::updates {

inline constexpr std::uint64_t kUnpackedLimit = std::uint64_t{1} << 30;

// The platform key of release entries for the machine this program was built for.
#if defined(__x86_64__)
inline constexpr std::string_view kPlatform = "linux-x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kPlatform = "linux-aarch64";
#else
#error "no release platform for this machine"
#endif

// Unpacks a verified gzip artefact into a new file beside `executable` (created exclusively, mode
// 0755), checks that it is an ELF executable for this machine, syncs it, renames it over
// `executable` and syncs the folder. On failure `executable` is as it was and no new file is left.
std::expected<void, UpdateError> install_executable(std::string_view gz,
                                                    const std::filesystem::path& executable,
                                                    std::uint64_t unpacked_limit = kUnpackedLimit);

}  // namespace vespra::updates
