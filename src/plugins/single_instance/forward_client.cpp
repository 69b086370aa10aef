/*
 * Delivers one message stream over a Unix socket under a single deadline: it connects, checks that
 * the peer runs as the same user, writes the stream, closes its writing side and waits for a
 * one-byte answer. The socket is non-blocking, so a send or receive that would block goes through
 * a poll bounded by what is left of that deadline. The result separates "no usable listener" from
 * "not acknowledged".
 */
#include "plugins/single_instance/forward_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/unique_fd.h"
#include "plugins/single_instance/unix_address.h"

namespace vespra::plugins::single_instance {

namespace {

using Clock = std::chrono::steady_clock;

// Less than a whole millisecond left counts as 0. The clamp matters because poll takes a negative
// timeout as "wait forever".
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false when time ran out or the wait failed.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  // The timeout is worked out afresh on each pass, so signals cannot stretch the wait. A hang-up
  // or socket error also makes poll return above 0; the caller's next send or recv then reports
  // it.
  while (true) {
    const int left = remaining_ms(deadline);
    if (left == 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, left);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// For a connecting client the kernel reports the credentials the other side had when it called
// listen. A failed query counts as a different user.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

}  // namespace

ForwardResult forward_to(const std::filesystem::path& socket, std::string_view stream,
                         std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto address = unix_address(socket);
  if (!address) return ForwardResult::NoListener;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return ForwardResult::NotDelivered;

  // A full backlog answers EAGAIN: the instance is there but busy, so keep trying until the limit.
  while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->addr), address->length) != 0) {
    if (errno == EINTR) continue;
    // Typically the socket file is missing, or it is left over from a crash and refuses the
    // connection.
    if (errno != EAGAIN) return ForwardResult::NoListener;
    if (remaining_ms(deadline) == 0) return ForwardResult::NotDelivered;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Our command line goes to no other user's process.
  if (!same_user(fd.get())) return ForwardResult::NoListener;

  while (!stream.empty()) {
    const ssize_t n = ::send(fd.get(), stream.data(), stream.size(), MSG_NOSIGNAL);
    if (n > 0) {
      stream.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_for(fd.get(), POLLOUT, deadline)) return ForwardResult::NotDelivered;
    } else {
      return ForwardResult::NotDelivered;
    }
  }
  ::shutdown(fd.get(), SHUT_WR);

  // The listener decodes only at end of stream, so the writing side must be shut before this wait.
  // A connection closed without an answer gives 0 from recv and counts as NotDelivered.
  while (true) {
    if (!wait_for(fd.get(), POLLIN, deadline)) return ForwardResult::NotDelivered;
    char answer = 0;
    const ssize_t n = ::recv(fd.get(), &answer, 1, 0);
    if (n == 1) return answer == '1' ? ForwardResult::Delivered : ForwardResult::NotDelivered;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return ForwardResult::NotDelivered;
  }
}

}  // namespace vespra::plugins::single_instance
