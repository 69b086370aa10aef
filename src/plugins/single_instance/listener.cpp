/*
 * Receives later starts' messages on a Unix socket, driven by sources on a GLib main context. One
 * source accepts peers; each accepted peer gets a Connection with a read source and a timeout of
 * its own. Bytes gather in the Connection until the peer ends its writing side, then the stream is
 * decoded, delivered and answered. Dropping a Connection destroys it, so code that has dropped one
 * must not use it again.
 */
#include "plugins/single_instance/listener.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "plugins/single_instance/unix_address.h"

namespace vespra::plugins::single_instance {

namespace {

// How many connections the kernel queues before they are accepted. When the queue is full, the
// non-blocking connect in forward_to gets EAGAIN and retries.
constexpr int kBacklog = 16;

void report(const std::string& sentence) {
  fmt::print(stderr, "{}\n", sentence);
}

// Attaching gives the context a reference of its own; the returned handle takes over the
// creator's.
AttachedSourcePtr attach(GSource* source, GMainContext* context) {
  g_source_attach(source, context);
  return AttachedSourcePtr(source);
}

}  // namespace

std::expected<std::unique_ptr<Listener>, std::string> Listener::listen(const std::filesystem::path& path,
                                                                       OnMessage on_message,
                                                                       Options options) {
  auto address = unix_address(path);
  if (!address) return std::unexpected(fmt::format("the socket path {} is too long", path.string()));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(fmt::format("no socket: {}", std::strerror(errno)));
  // Only the lock holder gets here, so a file at the path is a crashed instance's socket.
  ::unlink(path.c_str());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->addr), address->length) != 0)
    return std::unexpected(fmt::format("cannot bind {}: {}", path.string(), std::strerror(errno)));
  ::chmod(path.c_str(), 0600);
  // Listening starts only after the file mode is narrowed to 0600; until then a connect is
  // refused, so no peer gets in under the wider default mode.
  if (::listen(fd.get(), kBacklog) != 0)
    return std::unexpected(fmt::format("cannot listen on {}: {}", path.string(), std::strerror(errno)));
  return std::make_unique<Listener>(Private{}, path, std::move(fd), std::move(on_message), options);
}

// The accept source holds a bare `this`, so the object must stay at one address and outlive the
// source.
Listener::Listener(Private, std::filesystem::path path, UniqueFd fd, OnMessage on_message, Options options)
    : path_(std::move(path)), fd_(std::move(fd)), on_message_(std::move(on_message)), options_(options) {
  struct stat st {};
  // The inode is read through the path because fstat on the descriptor would describe the socket
  // itself, not its file. The destructor compares against this number.
  if (::stat(path_.c_str(), &st) == 0) inode_ = st.st_ino;
  GSource* source = g_unix_fd_source_new(fd_.get(), G_IO_IN);
  g_source_set_callback(source, G_SOURCE_FUNC(on_accept), this, nullptr);
  accept_source_ = attach(source, options_.context);
}

Listener::~Listener() {
  // These sources carry pointers to the connections and to this object, so they go before the
  // members they use.
  connections_.clear();
  accept_source_.reset();
  // A later first instance may already have put its own socket there; leave that one alone.
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode_) ::unlink(path_.c_str());
}

gboolean Listener::on_accept(gint, GIOCondition, gpointer self) {
  static_cast<Listener*>(self)->accept_all();
  return G_SOURCE_CONTINUE;
}

// When read_from returns false the connection is already destroyed, so only the result may be used
// after the call.
gboolean Listener::on_readable(gint, GIOCondition, gpointer conn) {
  auto* c = static_cast<Connection*>(conn);
  return c->owner->read_from(*c) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean Listener::on_peer_timeout(gpointer conn) {
  auto* c = static_cast<Connection*>(conn);
  c->owner->drop(*c);
  return G_SOURCE_REMOVE;
}

// One wake-up can stand for several waiting peers, so this accepts until accept4 fails. An aborted
// connection concerns only that peer, and the next is tried.
void Listener::accept_all() {
  while (true) {
    UniqueFd peer(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!peer) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) continue;
    if (cred.uid != ::geteuid()) {
      report(fmt::format("Vespra refused a message from a process of another user (uid {}).", cred.uid));
      continue;
    }
    // With the default of 16, a seventeenth simultaneous peer is closed unread and sees its
    // connection end without the "1".
    if (connections_.size() >= options_.max_connections) continue;
    add_connection(std::move(peer));
  }
}

// The callbacks keep the Connection's raw address, which stays valid because the list moves only
// the owning pointer. The timer starts at acceptance and incoming data does not renew it, so a
// slow sender must still finish within peer_limit.
void Listener::add_connection(UniqueFd fd) {
  auto c = std::make_unique<Connection>();
  c->owner = this;
  c->fd = std::move(fd);
  GSource* io = g_unix_fd_source_new(c->fd.get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
  g_source_set_callback(io, G_SOURCE_FUNC(on_readable), c.get(), nullptr);
  GSource* timer = g_timeout_source_new(static_cast<guint>(options_.peer_limit.count()));
  g_source_set_callback(timer, on_peer_timeout, c.get(), nullptr);
  c->io = attach(io, options_.context);
  c->timer = attach(timer, options_.context);
  connections_.push_back(std::move(c));
}

// Reads until the socket is empty (EAGAIN), the peer has finished (0) or something fails. The
// limit is tested after appending, so `received` can pass it by up to one buffer before the drop;
// a stream of exactly kMaxMessageBytes is still accepted.
bool Listener::read_from(Connection& c) {
  char buf[64 * 1024];
  while (true) {
    const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
    if (n > 0) {
      c.received.append(buf, static_cast<std::size_t>(n));
      if (c.received.size() > kMaxMessageBytes) {
        report(fmt::format("Vespra ignored a message from another start: it is longer than {} bytes.",
                           kMaxMessageBytes));
        drop(c);
        return false;
      }
    } else if (n == 0) {
      finish(c);
      return false;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN) {
      return true;
    } else {
      drop(c);
      return false;
    }
  }
}

// Ends the connection in every case. A stream that does not decode is reported and gets no answer,
// so the sender sees NotDelivered.
void Listener::finish(Connection& c) {
  auto messages = decode_message(c.received);
  if (!messages) {
    report(fmt::format("Vespra ignored a message from another start: {}.", messages.error()));
    drop(c);
    return;
  }
  // The callback may do anything, even end this listener, so nothing of it is touched afterwards.
  UniqueFd peer = std::move(c.fd);
  // The copy keeps the callable alive if a delivery destroys the listener. The descriptor was
  // moved out first so that drop does not close it before the answer is sent.
  OnMessage deliver = on_message_;
  drop(c);
  for (auto& m : *messages) {
    // An exception must not unwind through GLib's C frames. Catching it per message also lets the
    // remaining messages and the answer go out.
    try {
      deliver(std::move(m));
    } catch (const std::exception& e) {
      report(fmt::format("Vespra could not take a message from another start: {}", e.what()));
    }
  }
  // Lets the later start end knowing its message arrived; it is waiting, so this cannot block.
  ::send(peer.get(), "1", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Finds the connection by address and destroys it with its sources. This may run inside one of
// those sources' callbacks, as GLib holds a reference while dispatching.
void Listener::drop(Connection& c) {
  connections_.remove_if([&](const auto& p) { return p.get() == &c; });
}

}  // namespace vespra::plugins::single_instance
