#pragma once
#include <memory>

#include "shell/module.h"

namespace vespra::plugins::dialog {

// The "dialog" plugin: its page script replaces the page's alert and confirm with calls of
// "plugin:dialog|message". The access list grants none of its commands, so the page shows its
// own confirmations; the native file dialogs are commands of their own.
std::shared_ptr<shell::Module> make_dialog_plugin();

}  // namespace vespra::plugins::dialog
