#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vespra::updates {

// A semantic version (2.0.0); build metadata is read but takes no part in precedence.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
};

// Reads "1.2.3", "1.2.3-rc.1", "1.2.3+build" and the same after a leading "v".
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: a pre-release comes before its release; identifiers compare numerically when both
// are numbers, numbers before words, words by their bytes, and a longer list after its prefix.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace vespra::updates
