/*
 * Payloads are serialised on the emitting thread and queued under the mutex, and the first emit
 * since the last flush posts one flush to the main loop. That flush takes the whole queue, keeps
 * the events somebody listens for and hands them to the sink as one JSON array. The mutex covers
 * only the queue and its scheduled flag; the sink and the listener registry are used without it.
 */
#include "shell/event_bus.h"

#include "shell/app.h"

namespace vespra::shell {

void EventBus::set_sink(Sink sink) { sink_ = std::move(sink); }

void EventBus::emit(std::string_view event, const Json& payload) { push(event, dump_json(payload)); }
void EventBus::emit(std::string_view event, const OrderedJson& payload) { push(event, dump_json(payload)); }

void EventBus::push(std::string_view event, std::string payload_json) {
  bool schedule = false;
  {
    std::lock_guard lock(mu_);
    queue_.emplace_back(std::string(event), std::move(payload_json));
    // Three emits before a flush post it once, and that flush carries all three.
    schedule = !scheduled_;
    scheduled_ = true;
  }
  // One flush per main-loop tick carries everything emitted before it ran.
  if (schedule) App::post_main([this] { flush(); });
}

void EventBus::flush() {
  std::vector<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard lock(mu_);
    // Swapping keeps the lock short, so the sink runs unlocked and may itself emit. The flag falls
    // under the same lock, so an event queued after the swap posts a new flush.
    batch.swap(queue_);
    scheduled_ = false;
  }
  if (!sink_) return;
  std::string out = "[";
  bool first = true;
  for (auto& [event, payload] : batch) {
    // Listeners are looked up at flush time; an event without one is dropped, not kept for later.
    if (!has_listener(event)) continue;
    if (!first) out += ',';
    first = false;
    out += "{\"event\":";
    out += dump_json(Json(event));
    out += ",\"payload\":";
    // The payload is JSON text already; only the event name still needs quoting.
    out += payload;
    out += '}';
  }
  out += ']';
  if (!first) sink_(out);
}

void EventBus::listen(const std::string& event, std::uint64_t handler) { listeners_[event].insert(handler); }

void EventBus::unlisten(const std::string& event, std::uint64_t handler) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  it->second.erase(handler);
  // has_listener looks only for the key, so an empty set must not stay behind.
  if (it->second.empty()) listeners_.erase(it);
}

bool EventBus::has_listener(std::string_view event) const { return listeners_.find(event) != listeners_.end(); }

void EventBus::clear_listeners() { listeners_.clear(); }

}  // namespace vespra::shell
