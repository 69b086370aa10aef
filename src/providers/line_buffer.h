#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vespra::providers {

// A line of a streamed body may hold at most this many bytes before its line feed.
inline constexpr std::size_t kMaxLineBytes = std::size_t{8} << 20;

// Cuts a streamed body into lines. push() hands over the next piece; next() then yields its complete
// lines one by one, each decoded once as UTF-8 (one U+FFFD per invalid sequence) and stripped of its
// trailing carriage returns and line feeds. Drain next() before the piece goes away: only an
// unfinished last line is copied and kept for the next piece. A view that next() returns stays valid
// until the next call.
class LineBuffer {
 public:
  explicit LineBuffer(std::size_t max_line = kMaxLineBytes) : max_line_(max_line) {}

  void push(std::string_view piece);
  std::optional<std::string_view> next();
  // The body ended (after next() gave none): what is left, as the last line, none when nothing is.
  std::optional<std::string_view> take_rest();
  // A line grew past the limit; nothing more comes out.
  bool overflowed() const { return overflowed_; }

 private:
  std::string_view finish_line(std::string_view bytes);

  std::size_t max_line_;
  std::string_view piece_;     // the unread part of the current piece
  std::string partial_;        // an unfinished line carried over from earlier pieces
  bool partial_used_ = false;  // partial_ was handed out as a line: clear it on the next call
  std::string decoded_;        // a line that needed repair
  bool overflowed_ = false;
};

}  // namespace vespra::providers
