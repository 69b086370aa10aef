#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vespra::plugins::single_instance {

// A later start's message travels as records: a 4-byte kind and a 4-byte length (both little
// endian), then that many bytes. Kind 1542 carries the command line as
//   working directory, "|", the arguments joined by "|", one NUL
// and kind 1543 the start's activation token, which must come before the 1542 record it belongs
// to. Records of any other kind are skipped. The sender ends its writing side after the last
// record; the listener answers the single byte "1" once it has handed the messages over.
inline constexpr std::uint32_t kForwardKind = 1542;
inline constexpr std::uint32_t kActivationTokenKind = 1543;
inline constexpr std::size_t kRecordHeaderBytes = 8;

// The most a listener reads from one connection; a longer stream is refused whole.
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;

// What the running instance receives from a later start.
struct Forwarded {
  std::vector<std::string> args;  // program path first; split at every "|"
  std::string cwd;                // empty when the later start could not read it
  std::string activation_token;   // lets window "main" come forward; empty when none was given

  bool operator==(const Forwarded&) const = default;
};

// The kind-1542 data: cwd, "|", args joined by "|", NUL.
std::string forward_data(std::string_view cwd, std::span<const std::string> args);

// Reads kind-1542 data: up to its first NUL, as UTF-8 with invalid sequences replaced, split at
// every "|"; the first piece is the working directory and the rest, possibly none, the arguments.
Forwarded read_forward_data(std::string_view data);

std::string record(std::uint32_t kind, std::string_view data);

// The whole stream a later start sends: the token record when there is a token, then the
// command line record.
std::string encode_message(std::string_view cwd, std::span<const std::string> args, std::string_view token);

// The messages of a complete stream, or why it does not read (it ends inside a record).
std::expected<std::vector<Forwarded>, std::string> decode_message(std::string_view stream);

}  // namespace vespra::plugins::single_instance
