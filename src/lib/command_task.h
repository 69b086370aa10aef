#pragma once
#include <asio/awaitable.hpp>
#include <functional>
#include <variant>

#include "platform/json.h"
#include "shell/app.h"
#include "shell/args.h"
#include "shell/invoke.h"

namespace vespra {

// JSON text written by the body itself.
struct RawJson {
  std::string text;
};

// What a command body answers: plain JSON, JSON whose key order is part of its form, or text.
using CommandResult = std::variant<Json, OrderedJson, RawJson>;
using CommandBody = std::function<asio::awaitable<CommandResult>(shell::App&, const shell::ArgReader&)>;

// Moves the call into a new task on the runtime; the task reads its arguments, runs the body and
// answers through the responder (a thrown sentence becomes the rejection).
void spawn_command(shell::Invoke& call, CommandBody body);

}  // namespace vespra
