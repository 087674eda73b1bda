#include "engine/time/compact_stamp.hpp"

#include <ctime>

#include <fmt/format.h>

namespace bk::timefmt {

std::string compact_utc_stamp(UnixNanos nanos) {
  std::int64_t secs = nanos / 1'000'000'000;
  std::int64_t rest = nanos % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    --secs;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, rest / 1'000'000);
}

}  // namespace bk::timefmt
