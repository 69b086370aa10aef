#pragma once
#include <asio/awaitable.hpp>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/async_test_support.h"
#include "platform/http/client.h"
#include "platform/http/response.h"

namespace vespra::test {

// The value of a result the test expects to succeed.
template <class T>
T must(http::Result<T> result) {
  if (!result) throw std::runtime_error(std::string("unexpected transfer error: ") + result.error().cause());
  return std::move(*result);
}

// Status and the whole body (or the error's cause, prefixed "error: ").
struct Fetched {
  int status = 0;
  std::string body;
};

// Both by value: the coroutine starts after the caller's temporaries are gone.
inline asio::awaitable<Fetched> fetch(http::HttpClient client, http::HttpRequest request) {
  auto response = must(co_await client.send(std::move(request)));
  auto body = must(co_await response.read_body(64 << 20));
  co_return Fetched{response.status(), std::move(body.bytes)};
}

}  // namespace vespra::test
