#include "plugins/updater/updater_plugin.h"

#include <cstdlib>

#include "lib/command_task.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "shell/app.h"
#include "shell/args.h"
#include "shell/context.h"
#include "updates/updater.h"

namespace vespra::plugins::updater {

namespace {

using updates::Updater;

updates::UpdaterConfig config_from(const shell::App& app) {
  const Json& settings = app.context().plugin_settings.value("updater", Json::object());
  std::string endpoint;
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
  config.addresses.loopback_http = loopback_http;
  return config;
}

Json offer_json(const updates::Offer& offer, const std::string& running) {
  const auto& r = offer.release;
  return Json{{"rid", offer.id},
              {"currentVersion", running},
              {"version", r.version},
              {"date", r.pub_date ? Json(*r.pub_date) : Json(nullptr)},
              {"body", r.notes ? Json(*r.notes) : Json(nullptr)}};
}

std::uint64_t rid_arg(const shell::ArgReader& args) {
  const Json& rid = args.value("rid");
  if (!rid.is_number_unsigned()) args.fail("rid", shell::type_mismatch(rid, "u64"));
  return rid.get<std::uint64_t>();
}

class UpdaterPlugin final : public shell::Module {
 public:
  std::string_view name() const override { return "updater"; }

  std::string setup(shell::App& app) override {
    updater_ = std::make_shared<Updater>(config_from(app));
    return {};
  }

  bool handle(std::string_view command, shell::Invoke& call) override {
    auto updater = updater_;
    if (command == "check") {
      spawn_command(call,
                    [updater](shell::App& app, const shell::ArgReader&) -> asio::awaitable<CommandResult> {
                      auto found = co_await updater->check();
                      if (!found) throw Failure(updates::sentence(found.error()));
                      if (!*found) co_return Json(nullptr);
                      co_return offer_json(**found, app.context().package.version);
                    });
    } else if (command == "download_and_install") {
      spawn_command(
          call, [updater](shell::App& app, const shell::ArgReader& args) -> asio::awaitable<CommandResult> {
            const std::uint64_t rid = rid_arg(args);
            updates::DownloadEvents events{
                .started =
                    [&app](std::optional<std::uint64_t> length) {
                      app.emit("update-started",
                               Json{{"contentLength", length ? Json(*length) : Json(nullptr)}});
                    },
                .progress =
                    [&app](std::size_t chunk) {
                      app.emit("update-progress", Json{{"chunkLength", chunk}});
                    },
            };
            auto installed = co_await updater->download_and_install(rid, std::move(events));
            if (!installed) throw Failure(updates::sentence(installed.error()));
            co_return Json(nullptr);
          });
    } else {
      return false;
    }
    return true;
  }

 private:
  std::shared_ptr<Updater> updater_;
};

}  // namespace

std::shared_ptr<shell::Module> make_updater_plugin() {
  return std::make_shared<UpdaterPlugin>();
}

}  // namespace vespra::plugins::updater
