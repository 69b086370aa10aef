/*
 * Settles at start-up which process is the first instance, using a non-blocking flock as the
 * arbiter. The winner keeps the lock and opens the listener; a loser packs its working directory,
 * arguments and activation token into one message and sends it to the winner's socket. The outcome
 * is a Role. Trouble with the folder or the lock is reported and yields Ordinary, so the program
 * still starts.
 */
#include "plugins/single_instance/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "plugins/single_instance/forward_client.h"
#include "plugins/single_instance/forward_message.h"
#include "plugins/single_instance/instance_paths.h"

namespace vespra::plugins::single_instance {

namespace {

void report(const std::string& sentence) {
  fmt::print(stderr, "{}\n", sentence);
}

// The error_code form matters: a deleted working directory gives an empty string instead of an
// exception.
std::string working_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// The first variable that is set and not empty wins, so an empty XDG_ACTIVATION_TOKEN falls
// through to the second.
std::string activation_token() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return {};
}

}  // namespace

SingleInstance SingleInstance::acquire(std::span<const std::string> args, Listener::OnMessage on_message,
                                       const GuardOptions& options) {
  std::filesystem::path dir = options.dir;
  if (dir.empty()) {
    auto found = default_instance_dir();
    if (!found) {
      report(fmt::format("Vespra runs without its single-instance guard: {}", found.error()));
      return SingleInstance(Role::Ordinary);
    }
    dir = std::move(*found);
  }
  std::error_code ec;
  // The error is not examined here; a folder that could not be made shows up as a failed open
  // below.
  std::filesystem::create_directories(dir, ec);
  const InstancePaths paths = instance_paths(dir, options.identifier);

  // O_NOFOLLOW makes the open fail if the lock file's name is a symbolic link. The file's content
  // plays no part; only the flock on it counts.
  UniqueFd lock(::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) {
    report(fmt::format("Vespra runs without its single-instance guard: cannot open {}: {}",
                       paths.lock.string(), std::strerror(errno)));
    return SingleInstance(Role::Ordinary);
  }
  int rc;
  do rc = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);

  if (rc == 0) {
    SingleInstance guard(Role::First);
    guard.lock_ = std::move(lock);
    // Listening removes whatever is at the socket path, so it comes after the lock is won. If it
    // fails, this process is still First, and later starts find no listener and run as Ordinary.
    auto listener = Listener::listen(paths.socket, std::move(on_message), options.listener);
    if (listener)
      guard.listener_ = std::move(*listener);
    else
      report(fmt::format("Vespra cannot hear later starts: {}", listener.error()));
    return guard;
  }
  if (errno != EWOULDBLOCK) {
    report(fmt::format("Vespra runs without its single-instance guard: cannot lock {}: {}",
                       paths.lock.string(), std::strerror(errno)));
    return SingleInstance(Role::Ordinary);
  }

  const std::string message = encode_message(working_directory(), args, activation_token());
  // The whole stream is measured, record headers included, because the listener counts received
  // bytes the same way.
  if (message.size() > kMaxMessageBytes) {
    report(fmt::format("Vespra is already running; this command line is too long to hand over ({} bytes).",
                       message.size()));
    return SingleInstance(Role::ForwardedAndMustExit);
  }
  // The lock holder may not be listening yet; this start then runs on its own.
  if (forward_to(paths.socket, message, options.send_limit) == ForwardResult::NoListener)
    return SingleInstance(Role::Ordinary);
  // Delivered and NotDelivered both end here: an instance that is present but too busy to answer
  // still counts as running.
  return SingleInstance(Role::ForwardedAndMustExit);
}

// The listener goes first because its destructor removes the socket file, which should happen
// before another process can win the lock and bind there.
void SingleInstance::release() {
  listener_.reset();
  lock_.reset();
}

}  // namespace vespra::plugins::single_instance
