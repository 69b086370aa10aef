#pragma once
#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vespra {

// The credential store as the async code sees it. libsecret's calls block, so they run one at a
// time on the keychain's own thread while the calling task awaits them (cancelling the task ends
// the wait at once; a call already running finishes on its own). One instance lives as managed
// state for the whole process.
class Keychain {
 public:
  using ReadResult = std::expected<std::optional<std::string>, std::string>;
  using WriteResult = std::expected<void, std::string>;

  // The blocking calls behind the store: the desktop's Secret Service unless a test puts its own
  // in (a store whose writes fail, for one).
  struct Backend {
    std::function<ReadResult(std::string_view entry)> read;
    std::function<WriteResult(std::string_view entry, std::string_view value)> write;
  };
  static Backend secret_service();

  Keychain() : Keychain(secret_service()) {}
  explicit Keychain(Backend backend) : backend_(std::move(backend)) {}
  ~Keychain();  // lets queued calls finish
  Keychain(const Keychain&) = delete;
  Keychain& operator=(const Keychain&) = delete;

  // A non-empty stored value exactly as stored; nullopt when the entry is absent or empty.
  // Errors: "Keychain unavailable: {}" or "Could not read {} from the keychain: {}".
  asio::awaitable<ReadResult> read(std::string entry);

  // Stores a non-empty value; the empty value deletes the entry (an absent entry is fine).
  // Errors: "Keychain unavailable: {}", "Could not save {} to the keychain: {}" or
  // "Could not remove {} from the keychain: {}".
  asio::awaitable<WriteResult> write(std::string entry, std::string value);

 private:
  template <class R, class Fn>
  auto starter(Fn fn);

  Backend backend_;
  asio::thread_pool thread_{1};
};

inline asio::awaitable<Keychain::ReadResult> keychain_read(Keychain& k, std::string entry) {
  return k.read(std::move(entry));
}

inline asio::awaitable<Keychain::WriteResult> keychain_write(Keychain& k, std::string entry,
                                                             std::string value) {
  return k.write(std::move(entry), std::move(value));
}

}  // namespace vespra
