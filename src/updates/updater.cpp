/*
 * Takes an update from the manifest to the replaced program file in two separate calls. check()
 * keeps a newer release as the offer under a fresh id; download_and_install() is given that id,
 * copies the offer, collects the artefact in memory and passes it to the disk thread, which
 * verifies it before installing. The offer and the id counter are shared under mu_, and an atomic
 * flag admits one install at a time.
 */
#include "updates/updater.h"

#include <charconv>

#include <fmt/format.h>

#include "updates/fetch.h"

namespace vespra::updates {

namespace {

using Kind = UpdateError::Kind;
using std::chrono::seconds;

std::unexpected<UpdateError> failed(Kind kind, std::string detail = {}) {
  return std::unexpected(UpdateError{kind, std::move(detail)});
}

// None when the header is absent or isn't one whole number, so "12, 12" counts as unknown instead
// of as 12.
std::optional<std::uint64_t> content_length(const http::HttpResponse& response) {
  auto text = response.header("content-length");
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// Runs on the updater's own thread; holds its own copies, since a cancelled install lets go of
// its frame while this may still run.
struct VerifyAndInstall {
  PublicKey key;
  std::string signature;
  std::string artefact;
  std::filesystem::path executable;

  std::expected<void, UpdateError> operator()() const {
    // Nothing on disk changes before the signature holds.
    auto parsed = parse_signature(signature);
    if (!parsed) return std::unexpected(parsed.error());
    if (auto verified = verify(key, *parsed, artefact); !verified) return verified;
    return install_executable(artefact, executable);
  }
};

// Clears the install flag however the install ends.
struct Installing {
  std::atomic<bool>& flag;
  ~Installing() { flag = false; }
};

}  // namespace

UpdaterConfig make_config(std::string endpoint, std::string_view pubkey, std::string_view running_version,
                          std::filesystem::path executable) {
  UpdaterConfig c;
  c.endpoint = std::move(endpoint);
  c.key = parse_public_key(pubkey);
  // A running version that doesn't parse becomes 0.0.0, so any manifest version above that counts
  // as newer.
  c.running = parse_semver(running_version).value_or(SemVer{});
  c.executable = std::move(executable);
  return c;
}

// Only the manifest request is given a total limit here. A download may reach 512 MiB, which can
// take far longer than 30 seconds on a slow line.
Updater::Updater(UpdaterConfig config)
    : config_(std::move(config)),
      check_client_{.connect_limit = seconds(10), .total_limit = seconds(30)},
      download_client_{.connect_limit = seconds(10)} {}

asio::awaitable<std::expected<std::optional<Offer>, UpdateError>> Updater::check() {
  if (config_.endpoint.empty() || !config_.key) co_return failed(Kind::not_set_up);
  auto response =
      co_await get_following(check_client_, config_.endpoint, config_.addresses, Kind::unreachable);
  if (!response) co_return std::unexpected(response.error());
  if (response->status() != 200) co_return failed(Kind::manifest_status, std::to_string(response->status()));
  auto body = co_await response->read_body(kManifestLimit);
  if (!body) co_return failed(Kind::unreachable, body.error().cause());
  // Tested before parsing; otherwise a body cut at the limit would be reported as broken JSON.
  if (body->cut) co_return failed(Kind::manifest_unreadable, "it is larger than 1 MiB");
  auto release = read_manifest(body->bytes, config_.running, config_.platform, config_.addresses);
  if (!release) co_return std::unexpected(release.error());

  // Taken after the last co_await: a coroutine may resume on another thread, and a mutex must be
  // unlocked by the thread that locked it.
  std::lock_guard lock(mu_);
  if (!*release) {
    offer_.reset();
    co_return std::nullopt;
  }
  // Each newer result gets a new id, even for the same release. After checks numbered 1 and 2, an
  // install that names 1 ends as not_current.
  offer_ = Offer{++last_id_, std::move(**release)};
  co_return offer_;
}

asio::awaitable<std::expected<void, UpdateError>> Updater::download_and_install(std::uint64_t id,
                                                                                DownloadEvents events) {
  // exchange returns the earlier value, so true means another install holds the flag. The guard is
  // made only after this test; made earlier, a refused call would clear the flag of the running
  // install.
  if (installing_.exchange(true)) co_return failed(Kind::install_running);
  Installing installing{installing_};
  std::optional<Release> release;
  {
    std::lock_guard lock(mu_);
    // Copied under the lock, so a check() that replaces or drops the offer during the download
    // doesn't affect this install.
    if (offer_ && offer_->id == id) release = offer_->release;
  }
  if (!release) co_return failed(Kind::not_current);
  if (!config_.key || config_.executable.empty()) co_return failed(Kind::not_set_up);

  auto artefact = co_await download(*release, events);
  if (!artefact) co_return std::unexpected(artefact.error());
  // Named first: g++ 12 destroys an aggregate made inside a co_await expression twice.
  VerifyAndInstall job{*config_.key, release->signature, std::move(*artefact), config_.executable};
  co_return co_await disk_.run(std::move(job));
}

asio::awaitable<std::expected<std::string, UpdateError>> Updater::download(const Release& release,
                                                                           const DownloadEvents& events) {
  auto response =
      co_await get_following(download_client_, release.url, config_.addresses, Kind::download_failed);
  if (!response) co_return std::unexpected(response.error());
  if (response->status() != 200)
    co_return failed(Kind::download_failed, fmt::format("the server answered {}", response->status()));
  const auto too_large = fmt::format("it is larger than {} MiB", kDownloadLimit >> 20);
  const auto length = content_length(*response);
  if (length && *length > kDownloadLimit) co_return failed(Kind::download_failed, too_large);

  std::string artefact;
  // Comes after the limit test, so a huge Content-Length can't force a huge allocation.
  if (length) artefact.reserve(*length);
  if (events.started) events.started(length);
  for (;;) {
    auto piece = co_await response->next_piece();
    if (!piece) co_return failed(Kind::download_failed, piece.error().cause());
    // An empty piece without an error marks the end of the body.
    if (!*piece) break;
    // Counted again here because Content-Length may be absent or wrong. The test comes before the
    // append, so artefact never grows past the limit; exactly 512 MiB still passes.
    if (artefact.size() + (*piece)->size() > kDownloadLimit)
      co_return failed(Kind::download_failed, too_large);
    artefact += **piece;
    // Reports the size of this piece, not the running total.
    if (events.progress) events.progress((*piece)->size());
  }
  co_return artefact;
}

}  // namespace vespra::updates
