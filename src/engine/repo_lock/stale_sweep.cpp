#include "engine/repo_lock/stale_sweep.hpp"

#include <fmt/format.h>

#include "engine/repo_lock/guarded_ops.hpp"
#include "engine/repo_lock/identity.hpp"
#include "engine/repo_lock/lease_registry.hpp"
#include "engine/repo_lock/observe.hpp"
#include "engine/repo_lock/owner_file.hpp"
#include "platform/file_system.hpp"
#include "platform/system_info.hpp"

namespace bk::repo_lock {
namespace {

namespace fs = std::filesystem;

std::optional<platform::FileIdentity> identity_of(const fs::path& path) {
  auto id = platform::default_file_system().identity(path);
  if (!id) return std::nullopt;
  return *id;
}

using platform::is_folder_no_follow;

using platform::exists_no_follow;

fs::path fresh_tombstone(const fs::path& folder) { return folder / (".reclaimed-" + platform::lock_owner_token()); }

// The stale test of a marker that holds its own owner record.
bool holder_provably_gone(const fs::path& marker) {
  auto record = read_lock_owner_record(marker);
  if (!record) return marker_unchanged_longer_than(marker, kStaleObservation);
  if (judge_lock_holder(holder_view(*record)) != HolderState::Gone) return false;
  return !owner_file_flock_held(marker);
}

void delete_tombstone(const fs::path& tombstone) {
  if (is_folder_no_follow(tombstone)) {
    (void)guarded_remove_tree(tombstone);
  } else {
    (void)guarded_remove_file(tombstone);
  }
}

// Puts a marker that was replaced between the test and the rename back under
// its name.
void restore_reclaimed_marker(const fs::path& tombstone, const fs::path& marker) {
  if (!is_folder_no_follow(tombstone)) {
    if (guarded_hard_link(tombstone, marker)) {
      (void)guarded_remove_file(tombstone);
      return;
    }
  }
  if (!exists_no_follow(marker)) (void)guarded_rename(tombstone, marker);
}

bool reclaim_with(const fs::path& lock_folder, const fs::path& marker, bool claim_without_owner,
                  const std::function<bool()>& stale) {
  auto before = identity_of(marker);
  if (!before) return false;
  if (!stale()) return false;
  fs::path tombstone = fresh_tombstone(lock_folder);
  if (!guarded_rename(marker, tombstone)) return false;
  auto after = identity_of(tombstone);
  bool owner_appeared = claim_without_owner && find_claim_owner_file(tombstone).has_value();
  if (after && *after == *before && !owner_appeared) {
    delete_tombstone(tombstone);
    return true;
  }
  restore_reclaimed_marker(tombstone, marker);
  return false;
}

bool claim_is_folder_to_look_at(const fs::path& claim) { return is_folder_no_follow(claim); }

}  // namespace

Result<bool> is_lock_marker_held(const fs::path& marker, const fs::path& owner_file, MarkerPresence presence) {
  if (presence == MarkerPresence::Absent) return false;
  if (presence == MarkerPresence::Unknown) {
    auto found = platform::default_file_system().status(marker);
    if (!found) {
      if (found.error().is(IoKind::NotFound)) return false;
      return fail(io_failure("BrightKeeper could not inspect repository lock marker " + marker.string(),
                             found.error()));
    }
  }
  if (auto record = read_lock_owner_record(owner_file)) {
    switch (judge_lock_holder(holder_view(*record))) {
      case HolderState::Alive:
        return true;
      case HolderState::Gone:
        return owner_file_flock_held(owner_file);
      case HolderState::Unknown:
      case HolderState::OtherComputer:
        break;
    }
  }
  if (!marker_age_seconds(owner_file)) return true;
  return !marker_unchanged_longer_than(owner_file, kStaleObservation);
}

bool reclaim_stale_marker(const fs::path& lock_folder, const fs::path& marker, bool claim_without_owner) {
  return reclaim_with(lock_folder, marker, claim_without_owner, [&] {
    if (claim_without_owner) return marker_unchanged_longer_than(marker, kStaleObservation);
    return holder_provably_gone(marker);
  });
}

bool reclaim_marker_if(const fs::path& lock_folder, const fs::path& marker, const ReclaimPredicate& may_remove) {
  return reclaim_with(lock_folder, marker, false, [&] { return may_remove(marker); });
}

bool reclaim_claim_if(const fs::path& lock_folder, const fs::path& claim, const ReclaimPredicate& may_remove) {
  if (!claim_is_folder_to_look_at(claim)) return false;
  if (auto owner = find_claim_owner_file(claim)) {
    if (!reclaim_marker_if(lock_folder, *owner, may_remove)) return false;
    (void)guarded_remove_folder(claim);
    return true;
  }
  return reclaim_stale_marker(lock_folder, claim, true);
}

void sweep_stale_claim(const fs::path& lock_folder, const fs::path& claim) {
  if (!claim_is_folder_to_look_at(claim)) return;
  if (auto owner = find_claim_owner_file(claim)) {
    if (reclaim_stale_marker(lock_folder, *owner, false)) (void)guarded_remove_folder(claim);
    return;
  }
  (void)reclaim_stale_marker(lock_folder, claim, true);
}

void sweep_stale_locks(const fs::path& lock_folder) {
  retry_pending_lock_releases(lock_folder);
  sweep_stale_claim(lock_folder, lock_folder / "exclusive.claim");
  sweep_stale_claim(lock_folder, lock_folder / "writer.claim");
  auto folder = platform::default_file_system().open_folder(lock_folder, platform::LinkAtEnd::Follow);
  if (!folder) return;
  std::vector<std::string> names;
  (void)folder->list([&](const platform::FolderEntry& entry) {
    const std::string& name = entry.name;
    if (name == "exclusive.lock" || (name.size() >= 7 && name.starts_with("shared-") && name.ends_with(".lock"))) {
      names.push_back(name);
    }
    return true;
  });
  for (const auto& name : names) (void)reclaim_stale_marker(lock_folder, lock_folder / name, false);
}

Result<bool> remove_marker_through_tombstone(const fs::path& folder, const fs::path& marker) {
  fs::path tombstone = fresh_tombstone(folder);
  if (auto moved = guarded_rename(marker, tombstone); !moved) {
    if (!exists_no_follow(marker)) return false;
    return fail(moved.error());
  }
  delete_tombstone(tombstone);
  return true;
}

}  // namespace bk::repo_lock
