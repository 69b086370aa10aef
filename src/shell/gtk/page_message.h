#pragma once
#include <jsc/jsc.h>

#include <expected>
#include <string>

#include "shell/channel_message.h"

namespace vespra::shell {

// Reads the message the page posted to the "ipc" handler, as the engine hands it over, into the
// call it asks for (shell/channel_message.h checks it).
std::expected<ChannelMessage, std::string> read_page_message(JSCValue* message);

}  // namespace vespra::shell
