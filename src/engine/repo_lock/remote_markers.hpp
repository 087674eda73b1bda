#pragma once
// Lock markers on storage without folders (object storage). A marker is an
// object under "locks/" holding its holder's `LeaseInfo`; it is created only
// by a create-only write and changed only by compare-and-replace against the
// exact bytes last read, so that content another task changed in between is
// never overwritten. Storage without these writes is refused: the lock entries
// ask first and lock such repositories on this computer instead.
//
// Keys: "locks/exclusive.lock", "locks/writer.lock", "locks/shared-{owner}.lock"
// and the automatic-run markers "locks/automatic-{plan digest}.lock". A
// released marker (a tombstone) keeps its holder's record with `released`
// true and `acquired_epoch` 0 and counts as free; shared tombstones are
// deleted once written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/repo_lock/records.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::repo_lock {

inline constexpr std::string_view kExclusiveMarkerKey = "locks/exclusive.lock";
inline constexpr std::string_view kWriterMarkerKey = "locks/writer.lock";
inline constexpr std::string_view kUnsafeRemoteCoordination =
    "This remote backup provider cannot safely coordinate concurrent BrightKeeper tasks because it does not provide "
    "atomic conditional create and compare-and-swap. BrightKeeper refused to use an unsafe read-then-write lock.";
inline constexpr std::string_view kLocationBusy =
    "Another BrightKeeper task is using this backup location right now. Try again when it finishes.";

// The refusal for providers without conditional writes (a bare message).
EngineError unsafe_remote_coordination_error();
// Kind Conflict, "Another BrightKeeper task is using this backup location right now. …".
EngineError lock_location_busy_error();

// "locks/shared-{owner}.lock".
std::string shared_marker_key(std::string_view owner);
// A key longer than 4 characters ending ".lock" whose last component is longer
// than 6 characters and begins "shared-".
bool is_shared_lock_marker_key(std::string_view key);

enum class ReplaceOutcome : std::uint8_t { Replaced, ContentDiffers, Unsupported };
// Compare-and-replace through the store view: refused with the read-only reason
// (kind RepoReadOnly) on a read-only repository, then the key checks, then the
// back end's answer.
Result<ReplaceOutcome> replace_repository_object_if_matches(const store::RepoStore& store, std::string_view key,
                                                            store::ByteView expected, store::ByteView replacement);
// The same with "not supported" turned into the unsafe-provider refusal: true
// replaced, false content differs.
Result<bool> replace_lease_marker_if_matches(const store::RepoStore& store, std::string_view key,
                                             store::ByteView expected, store::ByteView replacement);

// A marker as read: its record and its exact stored bytes.
struct RemoteMarker {
  LeaseInfo lease;
  std::string bytes;
};
// Nothing when the object does not exist; a record that does not read is
// "BrightKeeper could not validate remote lock marker {key}: {error}. Refusing
// to access the repository concurrently."
Result<std::optional<RemoteMarker>> validate_remote_lock_marker(const store::RepoStore& store, std::string_view key);
// True when the marker exists and holds exactly `bytes`.
Result<bool> lock_marker_equals(const store::RepoStore& store, std::string_view key, std::string_view bytes);
// Confirms a just-written marker of `owner` by replacing it with itself; the
// busy conflict when it is gone, released or another owner's.
Status write_remote_lock_marker(const store::RepoStore& store, std::string_view key, std::string_view owner);

// A lease of this very process (alive) whose token this process neither holds,
// is taking, nor renews: a leftover of this process, free to take.
bool is_abandoned_own_lease(context::EngineContext& context, const LeaseInfo& lease);
// A marker may be taken over when it is released, its holder is gone on this
// computer, a release of its owner is still queued here, or it is an abandoned
// lease of this process. Its age never makes a marker free.
bool lease_may_be_taken_over(context::EngineContext& context, const LeaseInfo& lease);
// The holder that stands for a marker that changed under an examination.
LeaseInfo unknown_lease_holder(std::uint64_t now);

// The active holder of an exclusive or writer marker, or nothing: a released
// marker is free; one that may be taken over is tombstoned (and free).
Result<std::optional<LeaseInfo>> examine_lock_marker(const store::RepoStore& store, std::string_view key);
// The first live shared marker; stale ones are tombstoned and deleted.
Result<std::optional<LeaseInfo>> find_live_shared_lease(const store::RepoStore& store);

// Claims a marker for `lease`: created; or already this lease's; or taken over
// by compare-and-replace (a queued release of the previous owner is then
// forgotten). Otherwise the conflict with the holder.
Status claim_remote_lock_marker(const store::RepoStore& store, std::string_view key, const LeaseInfo& lease);
enum class RenewOutcome : std::uint8_t { Renewed, Lost };
// Sets the marker's `acquired_epoch` when it is still `owner`'s and not released.
Result<RenewOutcome> renew_remote_lock_marker(const store::RepoStore& store, std::string_view key,
                                              std::string_view owner, std::uint64_t epoch);
enum class MarkerReleaseOutcome : std::uint8_t { Released, ChangedMeanwhile };
// Tombstones `owner`'s marker (and deletes a shared one); Released also when
// there is nothing of `owner`'s to release.
Result<MarkerReleaseOutcome> release_remote_lock_marker(const store::RepoStore& store, std::string_view key,
                                                        std::string_view owner);

// What the exclusive marker of a provider repository says: its active lease,
// or nothing (no marker, released, an abandoned lease of this process, a holder
// gone, or a holder elsewhere that this computer saw unchanged for 1800 s).
Result<std::optional<LeaseInfo>> inspect_lock_marker(const store::RepoStore& store);

}  // namespace bk::repo_lock
