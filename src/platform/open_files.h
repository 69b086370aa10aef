#pragma once

namespace vespra {

// Raises the soft limit on open descriptors to the hard limit. A desktop session starts programs
// with a soft limit of 1,024, which a thousand runs in flight (a socket each, beside GLib's and the
// store's own) pass; the hard limit is what the system grants us.
void raise_open_file_limit();

}  // namespace vespra
