#pragma once
#include <string>

namespace vespra::updates {

// Why a check or an install failed. The updater's layer keeps failures as these values; the
// plugin turns one into its sentence with sentence() when it answers the page.
struct UpdateError {
  enum class Kind {
    not_set_up,           // no endpoint, or a key that doesn't parse
    unreachable,          // detail: the cause
    manifest_status,      // detail: the status
    manifest_unreadable,  // detail: what is wrong with it
    no_platform,          // detail: the platform key
    not_https,            // detail: the address
    download_failed,      // detail: the cause
    other_key,
    bad_signature,
    not_executable,
    cannot_replace,  // detail: the path; cause: the system's error text
    not_current,
    install_running,
  };

  Kind kind;
  std::string detail = {};
  std::string cause = {};
};

// The sentence the user reads.
std::string sentence(const UpdateError& error);

}  // namespace vespra::updates
