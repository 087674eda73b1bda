#include "engine/time/rfc3339.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace bk::timefmt {
namespace {

TEST(Rfc3339, ParsesValidStamps) {
  struct Case {
    const char* text;
    UnixNanos nanos;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:00.5+00:00", 500'000'000},
      {"2025-03-01T10:20:30.123456700+00:00", 1740824430'123456700},
      {"2025-03-01t11:20:30.123456700+01:00", 1740824430'123456700},
      {"2025-03-01 05:20:30.1234567001-05:00", 1740824430'123456700},
      {"2024-02-29T00:00:00z", 1709164800'000000000},
      {"1969-12-31T23:59:59Z", -1'000'000'000},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.nanos) << c.text;
}

TEST(Rfc3339, RefusesInvalidStamps) {
  for (const char* bad : {"", "2025-03-01", "2025-03-01T10:20:30", "2025-13-01T00:00:00Z", "2023-02-29T00:00:00Z",
                          "2025-03-01T24:00:00Z", "2025-03-01T10:20:30.Z", "2025-03-01T10:20:30+0100",
                          "2025-03-01T10:20:30Z ", "2025/03/01T10:20:30Z", "not a time"})
    EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
}

TEST(Rfc3339, TimesOutsideTheNanosecondRangeAreRefused) {
  constexpr UnixNanos kFirst = std::numeric_limits<UnixNanos>::min();
  constexpr UnixNanos kLast = std::numeric_limits<UnixNanos>::max();
  struct Case {
    const char* text;
    std::optional<UnixNanos> nanos;
  } cases[] = {
      {"1677-09-21T00:12:43.145224192Z", kFirst},
      {"1677-09-21T01:12:43.145224192+01:00", kFirst},
      {"1677-09-21T00:12:43.145224191Z", std::nullopt},
      {"1677-09-21T00:12:43Z", std::nullopt},
      {"2262-04-11T23:47:16.854775807Z", kLast},
      {"2262-04-11T22:47:16.854775807-01:00", kLast},
      {"2262-04-11T23:47:16.854775808Z", std::nullopt},
      {"2262-04-11T23:47:17Z", std::nullopt},
      {"1012-05-06T07:08:09Z", std::nullopt},
      {"9999-12-31T23:59:60Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.nanos) << c.text;
  EXPECT_EQ(format_rfc3339_utc(kFirst), "1677-09-21T00:12:43.145224192+00:00");
  EXPECT_EQ(format_rfc3339_utc(kLast), "2262-04-11T23:47:16.854775807+00:00");
}

TEST(Rfc3339, WritesShortestFraction) {
  EXPECT_EQ(format_rfc3339_utc(0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(format_rfc3339_utc(1740824430'123000000), "2025-03-01T10:20:30.123+00:00");
  EXPECT_EQ(format_rfc3339_utc(1740824430'123456000), "2025-03-01T10:20:30.123456+00:00");
  EXPECT_EQ(format_rfc3339_utc(1740824430'123456700), "2025-03-01T10:20:30.123456700+00:00");
  EXPECT_EQ(format_rfc3339_utc(-1), "1969-12-31T23:59:59.999999999+00:00");
  UnixNanos now = now_unix_nanos();
  EXPECT_EQ(parse_rfc3339(format_rfc3339_utc(now)), now);
}

}  // namespace
}  // namespace bk::timefmt
