#pragma once
// The compact UTC stamp that identifiers and names carry.

#include <string>

#include "engine/time/rfc3339.hpp"

namespace bk::timefmt {

// "YYYYMMDD-HHMMSS.mmm": the UTC date and time of `nanos`, milliseconds
// rounded down (also before 1970).
std::string compact_utc_stamp(UnixNanos nanos);

}  // namespace bk::timefmt
