#pragma once
#include <asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/async/blocking_thread.h"
#include "platform/http/client.h"
#include "updates/address.h"
#include "updates/install.h"
#include "updates/manifest.h"
#include "updates/minisign.h"
#include "updates/semver.h"
#include "updates/update_error.h"

namespace vespra::updates {

inline constexpr std::size_t kManifestLimit = std::size_t{1} << 20;
inline constexpr std::size_t kDownloadLimit = std::size_t{512} << 20;

struct UpdaterConfig {
  std::string endpoint;          // the release manifest; empty: updates are not set up
  std::optional<PublicKey> key;  // none: updates are not set up
  SemVer running;                // the version of this program
  std::string platform{kPlatform};
  AddressPolicy addresses;
  std::filesystem::path executable;  // the program file as it was at start
};

// The configuration from the compiled-in settings: `pubkey` is the base64 form of a minisign key
// file; a key that doesn't parse leaves the updater not set up.
UpdaterConfig make_config(std::string endpoint, std::string_view pubkey, std::string_view running_version,
                          std::filesystem::path executable);

// A newer release found by a check, under the number an install names it by.
struct Offer {
  std::uint64_t id = 0;
  Release release;
};

// What a download reports while it runs.
struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
};

// Checks the manifest and installs the release it offers. Any thread; calls may overlap.
class Updater {
 public:
  explicit Updater(UpdaterConfig config);

  // None when nothing newer is offered (that also drops the kept offer); else the new offer,
  // which replaces the kept one. A failed check leaves the kept offer as it was.
  asio::awaitable<std::expected<std::optional<Offer>, UpdateError>> check();

  // Downloads the kept offer `id`, verifies its signature and replaces the program file with it.
  // One install at a time.
  asio::awaitable<std::expected<void, UpdateError>> download_and_install(std::uint64_t id,
                                                                         DownloadEvents events);

  const UpdaterConfig& config() const { return config_; }

 private:
  asio::awaitable<std::expected<std::string, UpdateError>> download(const Release& release,
                                                                    const DownloadEvents& events);

  const UpdaterConfig config_;
  const http::HttpClient check_client_;
  const http::HttpClient download_client_;
  std::mutex mu_;
  std::optional<Offer> offer_;  // guarded by mu_
  std::uint64_t last_id_ = 0;   // guarded by mu_
  std::atomic<bool> installing_{false};
  async::BlockingThread disk_{"vespra-update"};  // verifying and writing take a second: no worker waits
};

}  // namespace vespra::updates
