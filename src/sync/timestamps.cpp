/*
 * Reads timestamps in several text forms into an Instant, seconds since 1970 in UTC plus
 * nanoseconds, and writes them back in a single form with milliseconds and "Z". Each reader runs
 * its own Scanner from the front of the text and must consume all of it, so a failed form leaves
 * nothing behind for the next one. Date arithmetic is done on day numbers, with two functions
 * converting to and from calendar dates.
 */
#include "sync/timestamps.h"

#include <chrono>

#include <fmt/format.h>

namespace vespra::sync {
namespace {

constexpr std::int64_t kDay = 86'400;

// Days since 1970-01-01 of a proleptic Gregorian date (Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Rounds down for negative years as well: -1 gives era -1, where plain division would give 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 - 719468 is 0.
  return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// The inverse of days_from_civil. Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp
// 10, which is January 1, and the year is 369 + 1600 + 1 = 1970.
Civil civil_from_days(std::int64_t z) {
  z += 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const auto doe = static_cast<unsigned>(z - era * 146'097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool leap(std::int64_t y) {
  // 2000 is a leap year, 1900 is not.
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table; read_date tests that first.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Reads the text from the front; every step fails the whole read by returning false.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool done() const { return at_ == text_.size(); }
  // Needs exactly count digits. A failure can leave the position advanced, so callers give up the
  // whole scan instead of trying something else.
  bool digits(unsigned count, unsigned& out) {
    out = 0;
    for (unsigned i = 0; i < count; ++i) {
      if (at_ == text_.size() || text_[at_] < '0' || text_[at_] > '9') return false;
      out = out * 10 + static_cast<unsigned>(text_[at_++] - '0');
    }
    return true;
  }
  bool take(char c) {
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool take_any(std::string_view set, char& got) {
    if (at_ == text_.size() || set.find(text_[at_]) == std::string_view::npos) return false;
    got = text_[at_++];
    return true;
  }
  // "." and one or more digits, when a "." comes; the first nine digits are kept, the rest cut.
  bool fraction(std::uint32_t& nanos) {
    nanos = 0;
    if (!take('.')) return true;
    unsigned count = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text_[at_] - '0');
      ++count;
      ++at_;
    }
    // Scales a short fraction to nanoseconds: ".5" is read as 5 and multiplied by ten eight times,
    // giving 500000000. A "." without digits fails below.
    for (unsigned i = count; i < 9; ++i) nanos *= 10;
    return count > 0;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool read_date(Scanner& s, std::int64_t& days) {
  unsigned y = 0, m = 0, d = 0;
  if (!s.digits(4, y) || !s.take('-') || !s.digits(2, m) || !s.take('-') || !s.digits(2, d)) return false;
  if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return false;
  days = days_from_civil(y, m, d);
  return true;
}

// HH:MM:SS and an optional fraction; a leap second 60 counts into the next minute.
bool read_time(Scanner& s, std::int64_t& seconds, std::uint32_t& nanos) {
  unsigned h = 0, m = 0, sec = 0;
  if (!s.digits(2, h) || !s.take(':') || !s.digits(2, m) || !s.take(':') || !s.digits(2, sec)) return false;
  // Second 60 is accepted in any minute; 23:59:60 becomes 86400 seconds, the start of the next
  // day.
  if (h > 23 || m > 59 || sec > 60) return false;
  if (!s.fraction(nanos)) return false;
  seconds = static_cast<std::int64_t>(h * 3600 + m * 60 + sec);
  return true;
}

std::optional<Instant> read_rfc3339(std::string_view text) {
  Scanner s(text);
  std::int64_t days = 0, seconds = 0;
  std::uint32_t nanos = 0;
  char sep = 0, zone = 0;
  if (!read_date(s, days) || !s.take_any("Tt ", sep) || !read_time(s, seconds, nanos)) return std::nullopt;
  if (!s.take_any("Zz+-", zone)) return std::nullopt;
  std::int64_t offset = 0;
  if (zone == '+' || zone == '-') {
    unsigned oh = 0, om = 0;
    if (!s.digits(2, oh) || !s.take(':') || !s.digits(2, om) || oh > 23 || om > 59) return std::nullopt;
    offset = static_cast<std::int64_t>(oh * 3600 + om * 60) * (zone == '-' ? -1 : 1);
  }
  if (!s.done()) return std::nullopt;
  // The offset is subtracted to reach UTC: 12:00:00+02:00 is 10:00:00Z.
  return Instant{days * kDay + seconds - offset, nanos};
}

// Text without a zone is taken as UTC.
std::optional<Instant> read_naive(std::string_view text, char sep) {
  Scanner s(text);
  std::int64_t days = 0, seconds = 0;
  std::uint32_t nanos = 0;
  if (!read_date(s, days) || !s.take(sep) || !read_time(s, seconds, nanos) || !s.done()) return std::nullopt;
  return Instant{days * kDay + seconds, nanos};
}

std::optional<Instant> read_date_only(std::string_view text) {
  Scanner s(text);
  std::int64_t days = 0;
  if (!read_date(s, days) || !s.done()) return std::nullopt;
  return Instant{days * kDay, 0};
}

Instant now_instant() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  std::int64_t seconds = ns / 1'000'000'000, rest = ns % 1'000'000'000;
  // Division rounds toward zero, so a time before 1970 needs a correction: -1 ns becomes second -1
  // with 999999999 ns.
  if (rest < 0) --seconds, rest += 1'000'000'000;
  return {seconds, static_cast<std::uint32_t>(rest)};
}

}  // namespace

std::optional<Instant> read_timestamp(std::string_view text) {
  if (auto t = read_rfc3339(text)) return t;
  if (auto t = read_naive(text, ' ')) return t;
  if (auto t = read_naive(text, 'T')) return t;
  return read_date_only(text);
}

std::optional<std::string> write_timestamp(Instant t) {
  std::int64_t days = t.seconds / kDay, rest = t.seconds % kDay;
  // Same correction for days: second -1 becomes day -1 with 86399 left, 1969-12-31T23:59:59.
  if (rest < 0) --days, rest += kDay;
  const Civil c = civil_from_days(days);
  // Valid input can still land outside four-digit years: 0000-01-01T00:00:00+01:00 falls in year
  // -1.
  if (c.year < 0 || c.year > 9999) return std::nullopt;
  // Nanoseconds are cut to milliseconds, not rounded.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", c.year, c.month, c.day, rest / 3600,
                     rest / 60 % 60, rest % 60, t.nanos / 1'000'000);
}

std::string wire_now() {
  // Nanoseconds in 64 bits reach about 292 years either side of 1970, well inside the years
  // write_timestamp accepts, so there is a value to take.
  return *write_timestamp(now_instant());
}

std::string wire_timestamp(std::string_view text) {
  if (auto t = read_timestamp(text)) {
    if (auto written = write_timestamp(*t)) return std::move(*written);
  }
  // Unreadable or out-of-range text becomes the current time, so converting it twice can give
  // different results.
  return wire_now();
}

// Unlike wire_timestamp, unreadable text gives no value here, not the current time.
std::optional<std::string> wire_timestamp_opt(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = read_timestamp(*text);
  return t ? write_timestamp(*t) : std::nullopt;
}

// Compares moments rather than text, so differing forms and offsets are handled. Equal times, or
// either text being unreadable, give false.
bool is_later(std::string_view first, std::string_view second) {
  auto a = read_timestamp(first);
  auto b = read_timestamp(second);
  return a && b && *a > *b;
}

}  // namespace vespra::sync
