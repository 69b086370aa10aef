#pragma once
// The one form of a command. A body takes the application and the argument reader and gives back
// its answer or the sentence the page reads:
//
//   asio::awaitable<shell::Reply> secret_set(shell::App& app, const shell::ArgReader& args);  // a task
//   shell::Reply cancel_run(shell::App& app, const shell::ArgReader& args);                   // inline
//
// A table row names the body: {"secret_set", task(&keys::secret_set)}. A task runs on the runtime
// and may wait; an inline body answers at once on the main thread, so it does quick work only.
// The body reads its arguments, calls domain functions with typed values and turns their failure
// into the sentence, at that one place.
#include <asio/awaitable.hpp>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json.h"
#include "shell/args.h"
#include "shell/invoke.h"

namespace vespra::shell {

class App;

// JSON text the body wrote itself (rows straight from a statement), and any texts it sends beside.
struct RawJson {
  std::string text;
  Texts texts = {};
};

// What a command answers: plain JSON, JSON whose key order is part of its form, or JSON text.
using Answer = std::variant<Json, OrderedJson, RawJson>;
// The answer, or the sentence of the failure.
using Reply = std::expected<Answer, std::string>;

using TaskBody = asio::awaitable<Reply>(App&, const ArgReader&);
using InlineBody = Reply(App&, const ArgReader&);
// Takes the call itself and answers it however it likes (test seams only).
using RawHandler = void(Invoke&);
// Runs on the main thread as a task's call arrives, in the order calls arrive, before its body
// starts on the runtime (where tasks start in no particular order).
using ArrivalHook = void(App&, const ArgReader&);

// How a row runs its body; exactly one of task, now and raw is set.
struct Command {
  TaskBody* task = nullptr;
  InlineBody* now = nullptr;
  RawHandler* raw = nullptr;
  ArrivalHook* on_arrival = nullptr;  // tasks only
};

constexpr Command task(TaskBody* body, ArrivalHook* on_arrival = nullptr) {
  return Command{body, nullptr, nullptr, on_arrival};
}
constexpr Command inline_(InlineBody* body) { return Command{nullptr, body, nullptr}; }
constexpr Command raw(RawHandler* handler) { return Command{nullptr, nullptr, handler}; }

struct CommandRow {
  std::string_view name;
  Command command;
};
using CommandTable = std::span<const CommandRow>;

// Runs the row whose name is exactly `name`: an inline body answers before this returns, a task
// body is moved with the call onto the runtime. False, leaving the call untouched, when no row
// has that name.
bool dispatch(CommandTable table, std::string_view name, Invoke& call);

// Delivers a reply through the responder.
void answer(Responder& responder, Reply reply);

}  // namespace vespra::shell
