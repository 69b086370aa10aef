#pragma once
#include <glib.h>
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/handles.h"
#include "plugins/single_instance/forward_message.h"
#include "platform/unique_fd.h"

namespace vespra::plugins::single_instance {

// The first instance's socket. It accepts only processes of the same user, reads each connection
// without ever blocking the thread that runs `context` and hands every message to the callback
// there, then answers "1". A connection that sends more than kMaxMessageBytes, does not finish
// within `peer_limit`, or does not read is dropped without a delivery.
class Listener {
  struct Private {
    explicit Private() = default;
  };

 public:
  using OnMessage = std::function<void(Forwarded)>;

  struct Options {
    GMainContext* context = nullptr;  // nullptr: the default main context
    std::chrono::milliseconds peer_limit{10'000};
    std::size_t max_connections = 16;
  };

  // Binds and listens at once; connections wait in the backlog until `context` runs. A file left
  // at `path` is replaced, so the caller must hold the instance lock.
  static std::expected<std::unique_ptr<Listener>, std::string> listen(const std::filesystem::path& path,
                                                                      OnMessage on_message, Options options);
  static std::expected<std::unique_ptr<Listener>, std::string> listen(const std::filesystem::path& path,
                                                                      OnMessage on_message) {
    return listen(path, std::move(on_message), Options{});
  }

  Listener(Private, std::filesystem::path path, UniqueFd fd, OnMessage on_message, Options options);
  // Removes the socket file while the lock is still held, then stops listening.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

 private:
  struct Connection {
    Listener* owner = nullptr;
    UniqueFd fd;
    std::string received;
    AttachedSourcePtr io;
    AttachedSourcePtr timer;
  };

  static gboolean on_accept(gint fd, GIOCondition, gpointer self);
  static gboolean on_readable(gint fd, GIOCondition, gpointer conn);
  static gboolean on_peer_timeout(gpointer conn);

  void accept_all();
  void add_connection(UniqueFd fd);
  // Reads what is there; finishes the connection at its end. False when the connection is gone.
  bool read_from(Connection& c);
  void finish(Connection& c);
  void drop(Connection& c);

  std::filesystem::path path_;
  ino_t inode_ = 0;
  UniqueFd fd_;
  OnMessage on_message_;
  Options options_;
  AttachedSourcePtr accept_source_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace vespra::plugins::single_instance
