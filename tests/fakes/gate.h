#pragma once
#include <asio/awaitable.hpp>
#include <mutex>
#include <vector>

#include "platform/async/external.h"

namespace vespra::fakes {

// A hold in a scripted response that the test releases, from any thread.
class Gate {
 public:
  void open();
  bool is_open() const;
  // Completes once the gate is open (at once if it already is); cancellable.
  asio::awaitable<void> wait();

 private:
  mutable std::mutex mu_;
  bool open_ = false;
  std::vector<async::Completer<void>> waiters_;
};

}  // namespace vespra::fakes
