#include "lib/share.h"

#include "share/share_links.h"
#include "shell/app.h"

namespace vespra::share {

shell::Reply share_take_pending(shell::App& app, const shell::ArgReader&) {
  auto pending = take_pending_share(app.state<ShareState>());
  return pending ? to_json(*pending) : OrderedJson(nullptr);
}

}  // namespace vespra::share
