#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "platform/paths.h"
#include "plugins/single_instance/listener.h"
#include "platform/unique_fd.h"

namespace vespra::plugins::single_instance {

enum class Role {
  First,                 // this process holds the guard and receives later starts' messages
  ForwardedAndMustExit,  // another instance runs; the command line was handed over (or tried to be)
  Ordinary,              // the guard is held but nothing listens yet, or it could not be taken
};

struct GuardOptions {
  std::string identifier{kAppIdentifier};
  std::filesystem::path dir;  // empty: default_instance_dir()
  std::chrono::milliseconds send_limit{10'000};
  Listener::Options listener;
};

// Only one instance per user. Call it first thing, before the toolkit starts: the first process
// takes an flock on "<dir>/<identifier>-sim" and at once listens on "<dir>/<identifier>-sic"; a
// later one sends its working directory, `args` and its activation token (XDG_ACTIVATION_TOKEN,
// else DESKTOP_STARTUP_ID) there and must then end with exit code 0 before any other start-up
// step, whether or not the message arrived. Lock and sockets are close-on-exec.
class SingleInstance {
 public:
  // `on_message` runs on the thread that runs the listener's main context (the main thread).
  static SingleInstance acquire(std::span<const std::string> args, Listener::OnMessage on_message,
                                const GuardOptions& options = {});

  Role role() const { return role_; }

  // Stops listening and lets the lock go, as at exit; a restart does this before it starts the new
  // process, which would otherwise hand its command line to this one and end.
  void release();

 private:
  explicit SingleInstance(Role role) : role_(role) {}

  Role role_;
  UniqueFd lock_;                       // released last
  std::unique_ptr<Listener> listener_;  // its socket file goes while the lock is still held
};

}  // namespace vespra::plugins::single_instance
