// The line buffer on arbitrary bytes: the same lines whatever the pieces, each valid UTF-8 without
// a line feed or trailing carriage return, and no line past the limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"
#include "providers/line_buffer.h"

namespace {

using vespra::providers::LineBuffer;

constexpr std::size_t kLimit = 64;  // small, so the fuzzer reaches it

std::vector<std::string> lines(std::string_view body, std::size_t piece, bool& overflowed) {
  LineBuffer buffer(kLimit);
  std::vector<std::string> out;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    buffer.push(body.substr(at, piece));
    while (auto line = buffer.next()) out.emplace_back(*line);
  }
  if (auto rest = buffer.take_rest()) out.emplace_back(*rest);
  overflowed = buffer.overflowed();
  return out;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 13;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool whole_over = false, cut_over = false;
  const auto whole = lines(body, body.size() + 1, whole_over);
  const auto cut = lines(body, piece, cut_over);
  check(whole == cut && whole_over == cut_over);
  for (const auto& line : whole) {
    check(vespra::utf8::is_valid(line));
    check(line.find('\n') == std::string::npos);
    check(line.empty() || line.back() != '\r');
    check(line.size() <= kLimit * 3);  // a replacement character takes three bytes for one
  }
  return 0;
}
