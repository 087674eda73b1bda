#pragma once
// Removing the marker of a local lock at release.

#include <filesystem>
#include <optional>

#include "engine/context/engine_context.hpp"
#include "engine/error/engine_error.hpp"

namespace bk::repo_lock {

enum class LocalReleaseOutcome : std::uint8_t { Released, Vanished, Failed };

// Removes the marker file, then its claim folder (only while empty; a failure
// there is dropped). Vanished: the marker was already gone while its folder and
// the folder above it can still be read.
LocalReleaseOutcome remove_local_lock_marker(context::EngineContext& context, const std::filesystem::path& marker,
                                             const std::optional<std::filesystem::path>& claim);

// The same; a failed removal goes to the context's queue of pending releases.
void release_local_lock_marker(context::EngineContext& context, const std::filesystem::path& marker,
                               const std::optional<std::filesystem::path>& claim);

// True when `error` is "not found" for `marker` while the marker's folder and
// the folder above it can still be read (the marker was removed, the location
// itself is still there).
bool lock_marker_disappeared(context::EngineContext& context, const EngineError& error,
                             const std::filesystem::path& marker);

}  // namespace bk::repo_lock
