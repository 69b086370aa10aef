/*
 * Splits body pieces into lines, copying only when a line spans pieces or needs UTF-8 repair. The
 * caller pushes a piece, calls next() until it gives none, and calls take_rest() once after the
 * last piece. Cutting at the raw line feed byte before decoding works because that byte never
 * occurs inside a multi-byte UTF-8 character.
 */
#include "providers/line_buffer.h"

#include <cstring>

#include "platform/utf8.h"

namespace vespra::providers {

void LineBuffer::push(std::string_view piece) {
  piece_ = piece;
}

std::string_view LineBuffer::finish_line(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n')) bytes.remove_suffix(1);
  if (utf8::is_valid(bytes)) return bytes;
  decoded_.clear();
  utf8::append_lossy(decoded_, bytes);
  return decoded_;
}

std::optional<std::string_view> LineBuffer::next() {
  // Clearing waits until now because the view returned last time may point into partial_.
  if (partial_used_) {
    partial_.clear();
    partial_used_ = false;
  }
  if (overflowed_ || piece_.empty()) return std::nullopt;
  const void* lf = std::memchr(piece_.data(), '\n', piece_.size());
  if (lf == nullptr) {
    if (partial_.size() + piece_.size() > max_line_) {
      overflowed_ = true;
    } else {
      partial_.append(piece_);
    }
    piece_ = {};
    return std::nullopt;
  }
  const std::size_t len = static_cast<const char*>(lf) - piece_.data();
  // The line feed is not counted: with a limit of 8, 5 carried bytes plus "abc\n" fit, but
  // "abcd\n" overflows.
  if (partial_.size() + len > max_line_) {
    overflowed_ = true;
    return std::nullopt;
  }
  const std::string_view bytes = piece_.substr(0, len + 1);
  piece_.remove_prefix(len + 1);
  if (partial_.empty()) return finish_line(bytes);
  partial_.append(bytes);
  partial_used_ = true;
  return finish_line(partial_);
}

std::optional<std::string_view> LineBuffer::take_rest() {
  if (partial_used_) {
    partial_.clear();
    partial_used_ = false;
  }
  piece_ = {};  // drained by next() before the body ended
  if (overflowed_) return std::nullopt;
  if (partial_.empty()) return std::nullopt;
  partial_used_ = true;
  return finish_line(partial_);
}

}  // namespace vespra::providers
