#pragma once
// When a marker in a lock folder counts as held, and the sweep that removes
// markers whose holder is provably gone before a new lock is taken.
//
// A marker is removed only through a rename to a fresh tombstone
// (".reclaimed-" + owner token) followed by a comparison of file identities,
// so that a sweeper never deletes a marker that a new holder created under the
// same name in between; a replaced marker is put back.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/context/engine_context.hpp"
#include "engine/error/engine_error.hpp"
#include "platform/file_identity.hpp"

namespace bk::repo_lock {

enum class MarkerPresence : std::uint8_t { Absent, Present, Unknown };

// Held: the owner record names a live holder of this computer. Not held: the
// holder is gone (unless a live process still holds the owner file's flock:
// the verdict then misjudged a live holder, whose lock stands). A holder
// of another computer, one that cannot be judged, or an unreadable record
// stops counting once this computer has seen the owner file unchanged for 1800
// seconds. A failed status query is "BrightKeeper could not inspect repository
// lock marker {marker}: {error}".
Result<bool> is_lock_marker_held(context::EngineContext& context, const std::filesystem::path& marker,
                                 const std::filesystem::path& owner_file, MarkerPresence presence);

// Removes the markers of the lock folder whose holder is provably gone (claim
// folders, "exclusive.lock" and shared files), after retrying this folder's
// pending releases. Never fails.
void sweep_stale_locks(context::EngineContext& context, const std::filesystem::path& lock_folder);
void sweep_stale_claim(context::EngineContext& context, const std::filesystem::path& lock_folder,
                       const std::filesystem::path& claim);

// Decides whether a marker may be removed.
using ReclaimPredicate = std::function<bool(const std::filesystem::path& marker)>;

// Removes the marker when its holder is gone (a readable record) or it stayed
// unchanged for 1800 seconds (an unreadable record, or a claim folder without
// owner file); answers whether it was removed.
bool reclaim_stale_marker(context::EngineContext& context, const std::filesystem::path& lock_folder,
                          const std::filesystem::path& marker, bool claim_without_owner);
// The same with the caller's predicate in place of the stale test.
bool reclaim_marker_if(context::EngineContext& context, const std::filesystem::path& lock_folder,
                       const std::filesystem::path& marker, const ReclaimPredicate& may_remove);
// A claim folder: its owner file by the predicate (then the folder), or, when
// it has none, the folder itself once it stayed unchanged for 1800 seconds.
bool reclaim_claim_if(context::EngineContext& context, const std::filesystem::path& lock_folder,
                      const std::filesystem::path& claim, const ReclaimPredicate& may_remove);

// A marker as an inspection saw it: the lock file or claim folder itself and,
// for a claim folder, its owner file (by name and identity) or the lack of one.
struct SeenMarker {
  platform::FileIdentity identity;
  std::optional<std::string> owner_name;
  std::optional<platform::FileIdentity> owner_identity;
  bool operator==(const SeenMarker&) const = default;
};
// Nothing when the marker (or its owner file) cannot be looked at.
std::optional<SeenMarker> see_marker(context::EngineContext& context, const std::filesystem::path& marker);

// Moves a marker out of the way under a fresh tombstone name in `folder` and
// deletes it, but only while the tombstone is still exactly what `seen`
// describes; a marker that changed since (another task swept it and took the
// lock under the same name) is put back. True when it was removed; false when
// it vanished or changed meanwhile. Used by the release of leftover locks.
Result<bool> remove_marker_through_tombstone(context::EngineContext& context, const std::filesystem::path& folder,
                                             const std::filesystem::path& marker, const SeenMarker& seen);

}  // namespace bk::repo_lock
