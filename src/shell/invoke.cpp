/*
 * Carries the answer of one command call to its sink. Both resolve forms and reject turn their
 * value into JSON text, resolve_raw passes its text through, and all of them end in finish, which
 * empties the sink, so a second answer does nothing.
 */
#include "shell/invoke.h"

#include <fmt/format.h>

namespace vespra::shell {

Responder::Responder(Sink sink, std::string command) : sink_(std::move(sink)), command_(std::move(command)) {}

Responder::Responder(JsonSink sink, std::string command)
    : Responder(Sink([sink = std::move(sink)](bool ok, std::string json, Texts) { sink(ok, std::move(json)); }),
                std::move(command)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  // Without this test a self-assignment would reject the responder's own pending call.
  if (this != &other) {
    if (sink_) finish(false, dump_json(Json(fmt::format("Command {} ended without an answer", command_))));
    sink_ = std::move(other.sink_);
    command_ = std::move(other.command_);
    // A moved-from std::function has no specified state, so it is cleared to keep the other
    // responder from answering too.
    other.sink_ = nullptr;
  }
  return *this;
}

Responder::~Responder() {
  // A call must never hang in the page: whoever drops it unanswered rejects it.
  if (sink_) finish(false, dump_json(Json(fmt::format("Command {} ended without an answer", command_))));
}

void Responder::finish(bool ok, std::string json, Texts texts) {
  auto sink = std::move(sink_);
  sink_ = nullptr;
  if (sink) sink(ok, std::move(json), std::move(texts));
}

void Responder::resolve(const Json& value) { finish(true, dump_json(value)); }
void Responder::resolve(const OrderedJson& value) { finish(true, dump_json(value)); }
void Responder::resolve_raw(std::string value_json, Texts texts) {
  finish(true, std::move(value_json), std::move(texts));
}
void Responder::reject(const std::string& sentence) { finish(false, dump_json(Json(sentence))); }

}  // namespace vespra::shell
