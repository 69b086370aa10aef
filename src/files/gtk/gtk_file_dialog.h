#pragma once
#include <memory>

#include "files/file_dialog.h"

namespace vespra::files {

// GTK's native file chooser, shown without a nested main loop, transient for window "main".
std::shared_ptr<FileDialog> make_gtk_file_dialog();

}  // namespace vespra::files
