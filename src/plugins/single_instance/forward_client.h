#pragma once
#include <chrono>
#include <filesystem>
#include <string_view>

namespace vespra::plugins::single_instance {

enum class ForwardResult {
  NoListener,    // nothing accepts on the socket: no running instance is listening
  Delivered,     // the running instance read the message and answered
  NotDelivered,  // it is there but did not take the message in time, or the connection failed
};

// Sends one message stream to the running instance's socket and waits for its answer, all within
// `limit`. Never raises SIGPIPE.
ForwardResult forward_to(const std::filesystem::path& socket, std::string_view stream,
                         std::chrono::milliseconds limit);

}  // namespace vespra::plugins::single_instance
