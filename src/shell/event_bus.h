#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace vespra::shell {

// Events from the core to the page. Emits come from any thread and keep their order; they are
// flushed on the main thread, one batch per main-loop tick, to the listeners the page registered.
class EventBus {
 public:
  // Receives one batch as the JSON text of [{"event": name, "payload": value}, ...]. Main thread.
  using Sink = std::function<void(const std::string& batch_json)>;

  void set_sink(Sink sink);
  void emit(std::string_view event, const Json& payload);
  void emit(std::string_view event, const OrderedJson& payload);

  // Listener registry, main thread only.
  void listen(const std::string& event, std::uint64_t handler);
  void unlisten(const std::string& event, std::uint64_t handler);
  bool has_listener(std::string_view event) const;
  void clear_listeners();  // the page went away

  void flush();  // main thread; sends what is queued

 private:
  void push(std::string_view event, std::string payload_json);

  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> queue_;
  bool scheduled_ = false;
  Sink sink_;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
};

}  // namespace vespra::shell
