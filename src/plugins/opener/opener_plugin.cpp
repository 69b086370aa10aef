#include "plugins/opener/opener_plugin.h"

#include <gio/gio.h>

#include <cstdio>

#include "platform/handles.h"

#include "plugins/opener/url_scope.h"
#include "shell/app.h"
#include "shell/command.h"
#include "shell/context.h"
#include "shell/own_env.h"

namespace vespra::plugins::opener {

namespace {

// Runs at document start in the page. A click the page did not handle, with the primary button
// and without Meta or Alt, on a link that would open a new window (target _blank, or Ctrl/Shift
// held) and whose scheme may leave the application, goes to the default handler instead.
constexpr const char* kLinkClickScript = R"JS((() => {
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.composedPath().find((el) => el instanceof Element && el.matches('a, area'));
    if (!link) return;
    const href = link.getAttribute('href');
    if (href === null) return;
    if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(href, document.baseURI); } catch { return; }
    if (!schemes.includes(url.protocol)) return;
    e.preventDefault();
    window.webkit.messageHandlers.ipc.postMessage({ cmd: 'plugin:opener|open_url', args: { url: url.href } })
      .catch(() => {});
  });
})();)JS";

shell::Reply open_url(shell::App& app, const shell::ArgReader& args);

constexpr shell::CommandRow kCommands[] = {
    {"open_url", shell::inline_(&open_url)},
};

class OpenerPlugin final : public shell::Module {
 public:
  static constexpr std::string_view kName = "opener";
  explicit OpenerPlugin(Launcher launcher) : launcher_(std::move(launcher)) {}
  std::string_view name() const override { return kName; }
  std::string page_script() const override { return kLinkClickScript; }
  shell::CommandTable commands() const override { return kCommands; }
  const Launcher& launcher() const { return launcher_; }

 private:
  Launcher launcher_;
};

// open_url {url, with?} → null, for an address within the opener's scope.
shell::Reply open_url(shell::App& app, const shell::ArgReader& args) {
  auto read = args.read(shell::arg::text("url"), shell::arg::opt_text("with"));
  if (!read) return std::unexpected(read.error());
  auto& [url, with] = *read;
  const auto& scopes = app.context().acl.global_scopes;
  auto it = scopes.find("opener");
  UrlScope scope = it == scopes.end() ? UrlScope({}, {}) : UrlScope::from_rules(it->second);
  if (auto refusal = scope.refusal(url, with ? std::optional<std::string_view>(*with) : std::nullopt))
    return std::unexpected(std::move(*refusal));
  auto opened = app.plugin<OpenerPlugin>()->launcher()(url);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return Json(nullptr);
}

}  // namespace

Launcher default_launcher() {
  return [](const std::string& url) -> std::expected<void, std::string> {
#ifdef VESPRA_TEST_HOOKS
    // Tests record what would open instead of starting a browser.
    if (const char* log = g_getenv("VESPRA_TEST_OPENER_LOG")) {
      if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%s\n", url.c_str());
        std::fclose(f);
        return {};
      }
      return std::unexpected("cannot write the opener log");
    }
#endif
    GObjectPtr<GAppLaunchContext> launch(g_app_launch_context_new());
    for (const auto& name : shell::own_env_names()) g_app_launch_context_unsetenv(launch.get(), name.c_str());
    ErrorSlot slot;
    const bool opened = g_app_info_launch_default_for_uri(url.c_str(), launch.get(), slot.out());
    GErrorPtr error = slot.take();
    if (opened) return {};
    return std::unexpected(error ? error->message : "the address could not be opened");
  };
}

std::shared_ptr<shell::Module> make_opener_plugin(Launcher launcher) {
  return std::make_shared<OpenerPlugin>(std::move(launcher));
}

}  // namespace vespra::plugins::opener
