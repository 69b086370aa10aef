/*
 * Supplies a page script that routes alert and confirm through the ipc message handler, and the
 * module that carries it. The script parses each reply as JSON and throws its error when ok is
 * false.
 */
#include "plugins/dialog/dialog_plugin.h"

namespace vespra::plugins::dialog {

namespace {

// alert returns at once and drops failures. confirm returns a promise, so callers must await it,
// and a failed call resolves to false.
constexpr const char* kDialogScript = R"JS((() => {
  const message = (args) => window.webkit.messageHandlers.ipc.postMessage({ cmd: 'plugin:dialog|message', args })
    .then((text) => { const r = JSON.parse(text); if (!r.ok) throw r.error; return r.value; });
  window.alert = (text) => { message({ message: String(text) }).catch(() => {}); };
  window.confirm = async (text) => {
    try { return (await message({ message: String(text), buttons: 'OkCancel' })) === 'Ok'; } catch { return false; }
  };
})();)JS";

class DialogPlugin final : public shell::Module {
 public:
  std::string_view name() const override { return "dialog"; }
  std::string page_script() const override { return kDialogScript; }
};

}  // namespace

std::shared_ptr<shell::Module> make_dialog_plugin() { return std::make_shared<DialogPlugin>(); }

}  // namespace vespra::plugins::dialog
