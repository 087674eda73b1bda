#pragma once
// The sentences that tell a user who holds a backup location, and the
// conflict errors built from them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "engine/repo_lock/identity.hpp"

namespace bk::repo_lock {

// The label of the front end's button that releases leftover locks.
inline constexpr std::string_view kReleaseLeftoverLockLabel = "Release a lock left by another computer";

// "Another BrightKeeper task ({label}) is using this backup location." with an
// age sentence ("It was last active about {h} hours ago." above 7,199 s, "It
// was last active {m} minutes ago." above 119 s, else "It was active in the
// last 2 minutes."), " Try again when it finishes." and, with `suggest_release`,
// the sentence that points to the release button.
std::string describe_lock_holder(std::optional<std::string_view> label, std::optional<std::uint64_t> age_seconds,
                                 bool suggest_release);

// The conflict with the holder `view` ("{operation} on {host}"): kind Conflict
// when the holder is alive on this computer, else LeftoverLock with the release
// suggestion.
EngineError holder_conflict_error(context::EngineContext& context, const LockHolderView& view,
                                  std::string_view operation, std::optional<std::uint64_t> age_seconds);
EngineError holder_conflict_error(context::EngineContext& context, const LockInfo& info,
                                  std::optional<std::uint64_t> age_seconds);
// The conflict for a lease; its age is now minus `acquired_epoch` when that is
// neither 0 nor in the future.
EngineError lease_conflict_error(context::EngineContext& context, const LeaseInfo& lease);
// A holder whose record cannot be read: kind LeftoverLock, no label.
EngineError unknown_holder_conflict_error(std::optional<std::uint64_t> age_seconds);

}  // namespace bk::repo_lock
