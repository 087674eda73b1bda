#include "engine/repo_lock/stale_sweep.hpp"

#include <fmt/format.h>

#include "engine/repo_lock/guarded_ops.hpp"
#include "engine/repo_lock/identity.hpp"
#include "engine/repo_lock/lease_registry.hpp"
#include "engine/repo_lock/observe.hpp"
#include "engine/repo_lock/owner_file.hpp"
#include "platform/file_system.hpp"

namespace bk::repo_lock {
namespace {

namespace fs = std::filesystem;

std::optional<platform::FileIdentity> identity_of(context::EngineContext& context, const fs::path& path) {
  auto id = context.file_system().identity(path);
  if (!id) return std::nullopt;
  return *id;
}

using platform::is_folder_no_follow;

using platform::exists_no_follow;

fs::path fresh_tombstone(context::EngineContext& context, const fs::path& folder) {
  return folder / (".reclaimed-" + new_owner_token(context));
}

// The stale test of a marker that holds its own owner record.
bool holder_provably_gone(context::EngineContext& context, const fs::path& marker) {
  auto record = read_lock_owner_record(context, marker);
  if (!record) return marker_unchanged_longer_than(context, marker, kStaleObservation);
  if (judge_lock_holder(context, holder_view(*record)) != HolderState::Gone) return false;
  return !owner_file_flock_held(context, marker);
}

void delete_tombstone(context::EngineContext& context, const fs::path& tombstone) {
  if (is_folder_no_follow(tombstone, context.file_system())) {
    (void)guarded_remove_tree(context, tombstone);
  } else {
    (void)guarded_remove_file(context, tombstone);
  }
}

// Puts a marker that was replaced between the test and the rename back under
// its name.
void restore_reclaimed_marker(context::EngineContext& context, const fs::path& tombstone, const fs::path& marker) {
  if (!is_folder_no_follow(tombstone, context.file_system())) {
    if (guarded_hard_link(context, tombstone, marker)) {
      (void)guarded_remove_file(context, tombstone);
      return;
    }
  }
  if (!exists_no_follow(marker, context.file_system())) (void)guarded_rename(context, tombstone, marker);
}

bool reclaim_with(context::EngineContext& context, const fs::path& lock_folder, const fs::path& marker,
                  bool claim_without_owner, const std::function<bool()>& stale) {
  auto before = identity_of(context, marker);
  if (!before) return false;
  if (!stale()) return false;
  fs::path tombstone = fresh_tombstone(context, lock_folder);
  if (!guarded_rename(context, marker, tombstone)) return false;
  auto after = identity_of(context, tombstone);
  bool owner_appeared = claim_without_owner && find_claim_owner_file(context, tombstone).has_value();
  if (after && *after == *before && !owner_appeared) {
    delete_tombstone(context, tombstone);
    return true;
  }
  restore_reclaimed_marker(context, tombstone, marker);
  return false;
}

bool claim_is_folder_to_look_at(context::EngineContext& context, const fs::path& claim) {
  return is_folder_no_follow(claim, context.file_system());
}

}  // namespace

Result<bool> is_lock_marker_held(context::EngineContext& context, const fs::path& marker, const fs::path& owner_file,
                                 MarkerPresence presence) {
  if (presence == MarkerPresence::Absent) return false;
  if (presence == MarkerPresence::Unknown) {
    auto found = context.file_system().status(marker);
    if (!found) {
      if (found.error().is(IoKind::NotFound)) return false;
      return fail(io_failure("BrightKeeper could not inspect repository lock marker " + marker.string(),
                             found.error()));
    }
  }
  if (auto record = read_lock_owner_record(context, owner_file)) {
    switch (judge_lock_holder(context, holder_view(*record))) {
      case HolderState::Alive:
        return true;
      case HolderState::Gone:
        return owner_file_flock_held(context, owner_file);
      case HolderState::Unknown:
      case HolderState::OtherComputer:
        break;
    }
  }
  if (!marker_age_seconds(context, owner_file)) return true;
  return !marker_unchanged_longer_than(context, owner_file, kStaleObservation);
}

bool reclaim_stale_marker(context::EngineContext& context, const fs::path& lock_folder, const fs::path& marker,
                          bool claim_without_owner) {
  return reclaim_with(context, lock_folder, marker, claim_without_owner, [&] {
    if (claim_without_owner) return marker_unchanged_longer_than(context, marker, kStaleObservation);
    return holder_provably_gone(context, marker);
  });
}

bool reclaim_marker_if(context::EngineContext& context, const fs::path& lock_folder, const fs::path& marker,
                       const ReclaimPredicate& may_remove) {
  return reclaim_with(context, lock_folder, marker, false, [&] { return may_remove(marker); });
}

bool reclaim_claim_if(context::EngineContext& context, const fs::path& lock_folder, const fs::path& claim,
                      const ReclaimPredicate& may_remove) {
  if (!claim_is_folder_to_look_at(context, claim)) return false;
  if (auto owner = find_claim_owner_file(context, claim)) {
    if (!reclaim_marker_if(context, lock_folder, *owner, may_remove)) return false;
    (void)guarded_remove_folder(context, claim);
    return true;
  }
  return reclaim_stale_marker(context, lock_folder, claim, true);
}

void sweep_stale_claim(context::EngineContext& context, const fs::path& lock_folder, const fs::path& claim) {
  if (!claim_is_folder_to_look_at(context, claim)) return;
  if (auto owner = find_claim_owner_file(context, claim)) {
    if (reclaim_stale_marker(context, lock_folder, *owner, false)) (void)guarded_remove_folder(context, claim);
    return;
  }
  (void)reclaim_stale_marker(context, lock_folder, claim, true);
}

void sweep_stale_locks(context::EngineContext& context, const fs::path& lock_folder) {
  retry_pending_lock_releases(context, lock_folder);
  sweep_stale_claim(context, lock_folder, lock_folder / "exclusive.claim");
  sweep_stale_claim(context, lock_folder, lock_folder / "writer.claim");
  auto folder = context.file_system().open_folder(lock_folder, platform::LinkAtEnd::Follow);
  if (!folder) return;
  std::vector<std::string> names;
  (void)folder->list([&](const platform::FolderEntry& entry) {
    const std::string& name = entry.name;
    if (name == "exclusive.lock" || (name.size() >= 7 && name.starts_with("shared-") && name.ends_with(".lock"))) {
      names.push_back(name);
    }
    return true;
  });
  for (const auto& name : names) (void)reclaim_stale_marker(context, lock_folder, lock_folder / name, false);
}

std::optional<SeenMarker> see_marker(context::EngineContext& context, const fs::path& marker) {
  auto identity = identity_of(context, marker);
  if (!identity) return std::nullopt;
  SeenMarker seen{*identity, std::nullopt, std::nullopt};
  if (!is_folder_no_follow(marker, context.file_system())) return seen;
  if (auto owner = find_claim_owner_file(context, marker)) {
    seen.owner_identity = identity_of(context, *owner);
    if (!seen.owner_identity) return std::nullopt;
    seen.owner_name = owner->filename().string();
  }
  return seen;
}

Result<bool> remove_marker_through_tombstone(context::EngineContext& context, const fs::path& folder,
                                             const fs::path& marker, const SeenMarker& seen) {
  fs::path tombstone = fresh_tombstone(context, folder);
  if (auto moved = guarded_rename(context, marker, tombstone); !moved) {
    if (!exists_no_follow(marker, context.file_system())) return false;
    return fail(moved.error());
  }
  if (see_marker(context, tombstone) != seen) {
    restore_reclaimed_marker(context, tombstone, marker);
    return false;
  }
  delete_tombstone(context, tombstone);
  return true;
}

}  // namespace bk::repo_lock
