#pragma once
// RFC 3339 time stamps: reading any valid one, and writing UTC times the way
// the program stores them ("2025-03-01T10:20:30.123456700+00:00": offset
// "+00:00", 0, 3, 6 or 9 fraction digits, whichever is the shortest exact form).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bk::timefmt {

// Nanoseconds since 1970-01-01T00:00:00Z.
using UnixNanos = std::int64_t;

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" ("t", "z" and a
// space in place of "T" are accepted, as RFC 3339 allows). A leap second (60)
// is accepted and read as the last nanosecond of that minute's 59th second.
// A time outside what `UnixNanos` holds (before 1677-09-21T00:12:43.145224192Z
// or after 2262-04-11T23:47:16.854775807Z) is refused like any invalid one.
std::optional<UnixNanos> parse_rfc3339(std::string_view text);

// "+00:00" form, with the shortest of 0, 3, 6 or 9 fraction digits.
std::string format_rfc3339_utc(UnixNanos nanos);

// The current time.
UnixNanos now_unix_nanos();

}  // namespace bk::timefmt
