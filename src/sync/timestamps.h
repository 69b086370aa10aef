#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The times sync sends and compares. Local rows hold the triggers' form (2024-05-01T12:30:00.000Z)
// or older ones; the wire takes one form only.
namespace vespra::sync {

// One instant in UTC, to the nanosecond.
struct Instant {
  std::int64_t seconds = 0;  // since the Unix epoch
  std::uint32_t nanos = 0;
  auto operator<=>(const Instant&) const = default;
};

// The first of four forms that takes the whole text: RFC 3339 with any offset (converted to UTC),
// "2024-05-01 10:20:30[.f]", "2024-05-01T10:20:30[.f]" and "2024-05-01" (midnight). The three
// forms without an offset are UTC, never local time. None when no form takes it.
std::optional<Instant> read_timestamp(std::string_view text);

// RFC 3339 in UTC with a four-digit year and exactly three fraction digits (finer ones are cut,
// not rounded): 2024-05-01T12:30:00.000Z. None for a year outside 0 to 9999.
std::optional<std::string> write_timestamp(Instant instant);

// The current time in that form.
std::string wire_now();

// The text in the wire form; one that no form reads becomes the current time.
std::string wire_timestamp(std::string_view text);
// None stays none, and so does a text that no form reads.
std::optional<std::string> wire_timestamp_opt(const std::optional<std::string>& text);

// True only when both read and the first instant is strictly later than the second.
bool is_later(std::string_view first, std::string_view second);

}  // namespace vespra::sync
