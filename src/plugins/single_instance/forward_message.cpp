/*
 * Translates between a start's command line and the byte stream sent to the running instance.
 * Encoding joins the working directory and arguments into one payload and wraps it in a record,
 * with an optional token record in front. Decoding walks the records in order, checks each length
 * against the bytes left, and attaches a token to the command line that follows it.
 */
#include "plugins/single_instance/forward_message.h"

#include <utility>

#include <fmt/format.h>

#include "platform/utf8.h"

namespace vespra::plugins::single_instance {

namespace {

// Shifting keeps the byte order the same on every host: a length of 300 (0x12C) goes out as 2C 01
// 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Needs at least 4 bytes in `in`. The cast to unsigned char stops bytes from 0x80 up being
// sign-extended over the higher ones.
std::uint32_t get_u32(std::string_view in) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
  return v;
}

}  // namespace

// "/home" with {"app", "x"} gives "/home|app|x" and a NUL. With no arguments the separator stays,
// so "/home|" reads back as one empty argument.
std::string forward_data(std::string_view cwd, std::span<const std::string> args) {
  std::string data(cwd);
  data.push_back('|');
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) data.push_back('|');
    data.append(args[i]);
  }
  data.push_back('\0');
  return data;
}

Forwarded read_forward_data(std::string_view data) {
  // Without a NUL, find returns npos and substr keeps all the data.
  data = data.substr(0, data.find('\0'));
  const std::string text = utf8::decode_lossy(data);
  Forwarded out;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    // When the text ends in "|", start equals its size; substr still accepts that and yields a
    // last, empty piece.
    const std::size_t bar = text.find('|', start);
    std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (first) {
      out.cwd = std::move(piece);
      first = false;
    } else {
      out.args.push_back(std::move(piece));
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

std::string record(std::uint32_t kind, std::string_view data) {
  std::string out;
  out.reserve(kRecordHeaderBytes + data.size());
  put_u32(out, kind);
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  out.append(data);
  return out;
}

std::string encode_message(std::string_view cwd, std::span<const std::string> args, std::string_view token) {
  std::string out;
  if (!token.empty()) out = record(kActivationTokenKind, token);
  out += record(kForwardKind, forward_data(cwd, args));
  return out;
}

std::expected<std::vector<Forwarded>, std::string> decode_message(std::string_view stream) {
  std::vector<Forwarded> messages;
  std::string token;
  while (!stream.empty()) {
    if (stream.size() < kRecordHeaderBytes)
      return std::unexpected(
          fmt::format("the message ends inside a record header ({} bytes left)", stream.size()));
    const std::uint32_t kind = get_u32(stream);
    const std::uint32_t length = get_u32(stream.substr(4));
    stream.remove_prefix(kRecordHeaderBytes);
    // Must be checked before the substr below, which would silently shorten the record instead of
    // failing.
    if (length > stream.size())
      return std::unexpected(
          fmt::format("the message ends inside a record of {} bytes ({} bytes left)", length, stream.size()));
    const std::string_view data = stream.substr(0, length);
    stream.remove_prefix(length);
    if (kind == kActivationTokenKind) {
      token = utf8::decode_lossy(data);
    } else if (kind == kForwardKind) {
      Forwarded f = read_forward_data(data);
      // Taking the token also clears it, so one token serves one command line. A second token
      // before that record replaces the first, and one with no command line after it is dropped.
      f.activation_token = std::exchange(token, {});
      messages.push_back(std::move(f));
    }
  }
  return messages;
}

}  // namespace vespra::plugins::single_instance
