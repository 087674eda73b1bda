#pragma once
// Restore-point identifiers and the checks a record passes after it is read:
// portable identifiers, an RFC 3339 time, a valid file list, and a chain of
// parents that never comes back on itself.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/snapshot/stored_snapshot.hpp"
#include "engine/time/rfc3339.hpp"
#include "platform/random.hpp"

namespace bk::snapshot {

// The identifier of a new restore point: the run's UTC time as
// "YYYYMMDD-HHMMSS.mmm", "-", and 16 lowercase hexadecimal digits from 8 bytes
// of the random source. Fails when the random source fails.
Result<std::string> new_snapshot_id(timefmt::UnixNanos run_time,
                                    const platform::RandomSource& random = platform::system_random());

// 1 to 255 characters from A-Z, a-z, 0-9, ".", "_" and "-", and not "." or "..".
bool is_portable_snapshot_id(std::string_view id);

// The rules of a record read from the repository: portable `id`, RFC 3339
// `timestamp`, portable chain identifiers, not its own parent, and a valid
// file list. Plain errors, except those of the file list.
Status validate_stored_snapshot(const StoredSnapshot& snapshot);
// The same rules for a summary, without a file list.
Status validate_snapshot_meta(const SnapshotMeta& meta);

// The parent a restore point names (none when it names none), or an error.
using ParentLookup = std::function<Result<std::optional<std::string>>(std::string_view id)>;

// Follows the parents of `start_id` and refuses a chain that comes back to a
// restore point it has already passed (a record naming itself included).
Status check_parent_chain(std::string_view start_id, const ParentLookup& parent_of);

}  // namespace bk::snapshot
