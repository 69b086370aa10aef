#include "platform/keychain.h"

#include <asio/post.hpp>
#include <exception>

#include "platform/async/external.h"
#include "platform/secret_store.h"

namespace vespra {

Keychain::Backend Keychain::secret_service() {
  return {[](std::string_view entry) { return secret_store::read(entry); },
          [](std::string_view entry, std::string_view value) { return secret_store::write(entry, value); }};
}

Keychain::~Keychain() {
  thread_.join();
}

// Builds the producer for await_external: the call goes to the keychain thread and answers
// through the completer. A call whose wait was cancelled before it started is skipped.
template <class R, class Fn>
auto Keychain::starter(Fn fn) {
  return [this, fn = std::move(fn)](async::Completer<R> done) mutable {
    asio::post(thread_, [done, fn = std::move(fn)]() mutable {
      if (done.done()) return;
      try {
        done.complete(fn());
      } catch (...) {
        done.fail(std::current_exception());
      }
    });
  };
}

// The producers are named locals, never temporaries inside co_await: g++ 12 destroys a capturing
// lambda temporary twice there.
asio::awaitable<Keychain::ReadResult> Keychain::read(std::string entry) {
  auto start = starter<ReadResult>([this, entry = std::move(entry)] { return backend_.read(entry); });
  co_return co_await async::await_external<ReadResult>(std::move(start));
}

asio::awaitable<Keychain::WriteResult> Keychain::write(std::string entry, std::string value) {
  auto start = starter<WriteResult>(
      [this, entry = std::move(entry), value = std::move(value)] { return backend_.write(entry, value); });
  co_return co_await async::await_external<WriteResult>(std::move(start));
}

}  // namespace vespra
