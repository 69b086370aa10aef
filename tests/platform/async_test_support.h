#pragma once
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "platform/runtime.h"

namespace vespra::test {

using namespace std::chrono_literals;

// Upper bound for anything a test awaits; reaching it means the code under test hung.
constexpr auto kFailSafe = std::chrono::seconds(10);

// Runs the coroutine on `io` in this thread until it finishes and returns its result.
template <class T>
T run_here(asio::io_context& io, asio::awaitable<T> a) {
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        try {
          if constexpr (std::is_void_v<T>) {
            co_await std::move(a);
            value.emplace(true);
          } else {
            value.emplace(co_await std::move(a));
          }
        } catch (...) {
          error = std::current_exception();
        }
      },
      asio::detached);
  const auto end = std::chrono::steady_clock::now() + kFailSafe;
  io.restart();
  while (!value && !error && io.run_one_until(end) > 0) {
  }
  if (error) std::rethrow_exception(error);
  if (!value) throw std::runtime_error("the coroutine did not finish in time");
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// Runs everything that is ready on `io` now.
inline void poll(asio::io_context& io) {
  io.restart();
  io.poll();
}

// Spawns the coroutine on `rt` and waits for its result in this thread, at most `limit`.
template <class T>
T run_on(Runtime& rt, std::function<asio::awaitable<T>()> make,
         std::chrono::milliseconds limit = std::chrono::duration_cast<std::chrono::milliseconds>(kFailSafe)) {
  auto done = std::make_shared<std::promise<T>>();
  auto result = done->get_future();
  rt.spawn([done, make = std::move(make)]() -> asio::awaitable<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await make();
        done->set_value();
      } else {
        done->set_value(co_await make());
      }
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  if (result.wait_for(limit) != std::future_status::ready) throw std::runtime_error("the task did not finish in time");
  return result.get();
}

}  // namespace vespra::test
