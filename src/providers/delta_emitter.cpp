#include "providers/delta_emitter.h"

#include <utility>

namespace vespra::providers {

DeltaEmitter::DeltaEmitter(bool quiet, Send send, Now now)
    : quiet_(quiet), send_(std::move(send)), now_(std::move(now)) {}

void DeltaEmitter::start() {
  pending_.clear();
  last_flush_ = now_();
}

void DeltaEmitter::add(std::string_view piece) {
  pending_.append(piece);
  const auto now = now_();
  if (now - last_flush_ < kInterval) return;
  if (!quiet_) send_(std::exchange(pending_, {}));
  pending_.clear();  // quiet runs drop the text too: the result carries all of it
  last_flush_ = now;
}

void DeltaEmitter::flush() {
  if (pending_.empty() || quiet_) return;
  send_(std::exchange(pending_, {}));
}

}  // namespace vespra::providers
