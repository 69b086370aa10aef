/*
 * Gives the page two commands, one to look for a newer release and one to install it, both working
 * on a single Updater that setup() builds from the app's plugin settings. The commands reach it
 * through the app's plugin, so setup() has to run before either. The rid answered by the check is
 * what the page sends back to say which release to install.
 */
#include "plugins/updater/updater_plugin.h"

#include <cstdlib>

#include "platform/paths.h"
#include "shell/app.h"
#include "shell/args.h"
#include "shell/context.h"
#include "updates/updater.h"

namespace vespra::plugins::updater {

namespace {

updates::UpdaterConfig config_from(const shell::App& app) {
  // Without an "updater" entry this is an empty object, so the lookups below find nothing instead
  // of failing.
  const Json& settings = app.context().plugin_settings.value("updater", Json::object());
  std::string endpoint;
  // Only the first endpoint is used, and one that is not a string is passed over.
  if (auto it = settings.find("endpoints");
      it != settings.end() && it->is_array() && !it->empty() && it->front().is_string())
    endpoint = it->front().get<std::string>();
  std::string pubkey = settings.value("pubkey", "");
  bool loopback_http = false;
#ifdef VESPRA_TEST_HOOKS
  // Tests point the updater at a fake release server and sign with a key of their own.
  if (const char* env = std::getenv("VESPRA_TEST_UPDATER_ENDPOINT")) {
    endpoint = env;
    loopback_http = true;
  }
  if (const char* env = std::getenv("VESPRA_TEST_UPDATER_PUBKEY")) pubkey = env;
#endif
  auto config = updates::make_config(std::move(endpoint), pubkey, app.context().package.version,
                                     running_executable().value_or(std::filesystem::path()));
  // Stays false unless a build with VESPRA_TEST_HOOKS finds the test endpoint set.
  config.addresses.loopback_http = loopback_http;
  return config;
}

class UpdaterPlugin final : public shell::Module {
 public:
  static constexpr std::string_view kName = "updater";
  std::string_view name() const override { return kName; }
  shell::CommandTable commands() const override;

  std::expected<void, std::string> setup(shell::App& app) override {
    updater_ = std::make_shared<updates::Updater>(config_from(app));
    return {};
  }

  std::shared_ptr<updates::Updater> updater() const { return updater_; }

 private:
  std::shared_ptr<updates::Updater> updater_;
};

// Takes only numbers held as unsigned: from parsed JSON 3 passes, while -1, 3.0 and "3" are
// refused.
std::expected<std::uint64_t, std::string> read_rid(const Json& v) {
  if (!v.is_number_unsigned()) return std::unexpected(shell::type_mismatch(v, "u64"));
  return v.get<std::uint64_t>();
}

// check → null when nothing newer is offered, else {rid, currentVersion, version, date, body}.
asio::awaitable<shell::Reply> check(shell::App& app, const shell::ArgReader&) {
  // A shared handle of its own keeps the updater alive while the command is suspended.
  auto updater = app.plugin<UpdaterPlugin>()->updater();
  auto found = co_await updater->check();
  if (!found) co_return std::unexpected(updates::sentence(found.error()));
  // Two layers: `found` itself tells whether the check worked, its content whether there is a
  // release.
  if (!*found) co_return Json(nullptr);
  const auto& [id, release] = **found;
  co_return Json{{"rid", id},
                 {"currentVersion", app.context().package.version},
                 {"version", release.version},
                 {"date", release.pub_date ? Json(*release.pub_date) : Json(nullptr)},
                 {"body", release.notes ? Json(*release.notes) : Json(nullptr)}};
}

// download_and_install {rid} → null once the program file is replaced; "update-started" and every
// "update-progress" are emitted before the answer.
asio::awaitable<shell::Reply> download_and_install(shell::App& app, const shell::ArgReader& args) {
  auto read = args.read(shell::arg::record{"rid", &read_rid});
  if (!read) co_return std::unexpected(read.error());
  auto updater = app.plugin<UpdaterPlugin>()->updater();
  // The callbacks hold `app` by reference, so it must outlive the download. An unknown length
  // reaches the page as null.
  updates::DownloadEvents events{
      .started =
          [&app](std::optional<std::uint64_t> length) {
            app.emit("update-started", Json{{"contentLength", length ? Json(*length) : Json(nullptr)}});
          },
      .progress =
          [&app](std::size_t chunk) {
            app.emit("update-progress", Json{{"chunkLength", chunk}});
          },
  };
  auto installed = co_await updater->download_and_install(std::get<0>(*read), std::move(events));
  if (!installed) co_return std::unexpected(updates::sentence(installed.error()));
  co_return Json(nullptr);
}

// Static storage, so the rows outlast every table made from them.
constexpr shell::CommandRow kCommands[] = {
    {"check", shell::task(&check)},
    {"download_and_install", shell::task(&download_and_install)},
};

shell::CommandTable UpdaterPlugin::commands() const {
  return kCommands;
}

}  // namespace

std::shared_ptr<shell::Module> make_updater_plugin() {
  return std::make_shared<UpdaterPlugin>();
}

}  // namespace vespra::plugins::updater
