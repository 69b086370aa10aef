#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace vespra::providers {

// Gathers one model's text pieces and hands them on at most once per 50 ms, so a fast stream does
// not send the page one event per token. There is no timer: text that arrives sooner than 50 ms
// after the last flush waits for the next piece or for the final flush. Quiet runs send nothing.
class DeltaEmitter {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  using Send = std::function<void(std::string text)>;

  static constexpr auto kInterval = std::chrono::milliseconds(50);

  DeltaEmitter(bool quiet, Send send, Now now = &Clock::now);

  // The provider is resolved: the interval counts from now.
  void start();
  // One text piece from the stream parser.
  void add(std::string_view piece);
  // The model has ended: whatever is still pending goes out.
  void flush();

 private:
  bool quiet_;
  Send send_;
  Now now_;
  std::string pending_;
  Clock::time_point last_flush_{};
};

}  // namespace vespra::providers
