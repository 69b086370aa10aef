#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "updates/address.h"
#include "updates/semver.h"
#include "updates/update_error.h"

namespace vespra::updates {

// A newer release for this computer, as the manifest offers it.
struct Release {
  std::string version;  // without a leading "v"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // of the gzip-compressed executable
  std::string signature;  // base64 of its minisign signature file
};

// Reads a release manifest {version, notes, pub_date, platforms: {<platform>: {url, signature}}}.
// None when its version isn't newer than `running`. A newer version without an entry for
// `platform` fails, and so does an entry whose address the policy refuses.
std::expected<std::optional<Release>, UpdateError> read_manifest(std::string_view body, const SemVer& running,
                                                                 std::string_view platform,
                                                                 AddressPolicy policy);

}  // namespace vespra::updates
