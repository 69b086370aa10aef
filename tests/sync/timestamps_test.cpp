/*
 * Checks how timestamps in several written forms become the one UTC form with milliseconds that
 * sync sends, and how two of them are ordered. For text that no form reads, wire_timestamp falls
 * back to the current time while wire_timestamp_opt gives nothing, so each row of the table goes
 * through both. Ordering compares instants and not texts, and is false as soon as one side can't
 * be read.
 */
#include "sync/timestamps.h"

#include <gtest/gtest.h>

#include <regex>

namespace vespra::sync {
namespace {

// Each field has a fixed width, so texts of this form sort by time; the string comparisons below
// depend on that.
const std::regex kWireForm(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");

TEST(WireTimestamp, FourFormsInOrderToUtc) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: no form reads it
  };
  // An offset is subtracted to reach UTC, which can change the date: 23:30 at -01:00 is 00:30 the
  // next day, and 00:30 on 1 March 2024 at +01:00 is 23:30 on 29 February. Impossible dates and
  // hour 24 are refused, not carried over into the next day.
  const Case cases[] = {
      {"2024-05-01 10:20:30", "2024-05-01T10:20:30.000Z"},
      {"2024-05-01T10:20:30", "2024-05-01T10:20:30.000Z"},
      {"2024-05-01", "2024-05-01T00:00:00.000Z"},
      {"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00.000Z"},
      {"2024-05-01T14:30:00+02:00", "2024-05-01T12:30:00.000Z"},
      {"2024-05-01T12:30:00.123Z", "2024-05-01T12:30:00.123Z"},
      {"2024-05-01T10:20:30.1234567Z", "2024-05-01T10:20:30.123Z"},
      {"2024-05-01T10:20:30.9999999Z", "2024-05-01T10:20:30.999Z"},  // cut, not rounded
      {"2024-05-01 10:20:30.5", "2024-05-01T10:20:30.500Z"},
      {"2024-05-01T23:30:00-01:00", "2024-05-02T00:30:00.000Z"},
      {"2024-03-01T00:30:00+01:00", "2024-02-29T23:30:00.000Z"},
      {"1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00.000Z"},
      {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
      {"2024-05-01t10:20:30z", "2024-05-01T10:20:30.000Z"},
      {"2024-05-01 10:20", nullptr},
      {"yesterday", nullptr},
      {"", nullptr},
      {"2024-02-30", nullptr},
      {"2023-02-29T00:00:00Z", nullptr},
      {"2024-05-01T24:00:00Z", nullptr},
      {"2024-05-01T10:20:30.Z", nullptr},
      {"2024-05-01T10:20:30+0200", nullptr},
      {" 2024-05-01", nullptr},
      {"2024-05-01 ", nullptr},
      {"2024-5-1", nullptr},
      {"0000-01-01T00:30:00+01:00", nullptr},  // before year 0 in UTC
  };
  for (const Case& c : cases) {
    if (c.out) {
      EXPECT_EQ(wire_timestamp(c.in), c.out) << c.in;
      EXPECT_EQ(wire_timestamp_opt(std::string(c.in)), std::optional<std::string>(c.out)) << c.in;
    } else {
      // The current time, in the wire form.
      const std::string now = wire_timestamp(c.in);
      EXPECT_TRUE(std::regex_match(now, kWireForm)) << c.in;
      // A text comparison: a longer string that starts with "2025-" sorts after it, as do later
      // years. A date taken from the input, such as 2024-02-30, would fail.
      EXPECT_GE(now, "2025-") << c.in;
      EXPECT_EQ(wire_timestamp_opt(std::string(c.in)), std::nullopt) << c.in;
    }
  }
  EXPECT_EQ(wire_timestamp_opt(std::nullopt), std::nullopt);
}

TEST(WireTimestamp, NowIsNowInTheWireForm) {
  const std::string before = wire_now();
  const std::string got = wire_timestamp("yesterday");
  EXPECT_TRUE(std::regex_match(got, kWireForm));
  // Less or equal, since all three calls may fall within the same millisecond.
  EXPECT_LE(before, got);
  EXPECT_LE(got, wire_now());
}

TEST(IsLater, StrictlyLaterToTheNanosecondAndBothReadable) {
  struct Case {
    const char* first;
    const char* second;
    bool later;
  };
  // The pair one nanosecond apart would be equal once cut to milliseconds, so the comparison can't
  // go through the wire form.
  const Case cases[] = {
      {"2024-05-01T10:00:00.001Z", "2024-05-01T10:00:00.000Z", true},
      {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00.001Z", false},
      {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00.000Z", false},
      {"2024-05-01T10:00:00.000000001Z", "2024-05-01T10:00:00Z", true},
      {"2024-05-01T12:00:00+02:00", "2024-05-01 10:00:00", false},  // the same instant
      {"2024-05-01T12:00:01+02:00", "2024-05-01 10:00:00", true},
      {"2024-05-02", "2024-05-01T23:59:59.999Z", true},
      {"yesterday", "2020-01-01", false},
      {"2020-01-01", "yesterday", false},
      {"", "2020-01-01", false},
      {"yesterday", "yesterday", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_later(c.first, c.second), c.later) << c.first << " vs " << c.second;
}

}  // namespace
}  // namespace vespra::sync
