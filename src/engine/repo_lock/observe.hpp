#pragma once
// Observations of locks held elsewhere. A lock whose holder is on another
// computer, or cannot be judged, is never broken at first sight: this computer
// remembers when it first saw that exact lock state and treats the lock as
// abandoned only once the same state stayed unchanged for a threshold. Only
// this computer's clocks count, never the other computer's.
//
// Observations are kept per engine context (a monotonic instant and the wall
// time of the first sighting) and per user in "repository-coordination/
// lock-observations.json" of the application data folder (observation id →
// Unix seconds of the first sighting; at most 512 ids; ids older than 604,799
// seconds dropped at the next write). A lock that changes in any way (a
// heartbeat, a new owner) is a new state and starts over.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/context/engine_context.hpp"

namespace bk::repo_lock {

inline constexpr std::chrono::seconds kStaleObservation{1800};
inline constexpr std::chrono::seconds kReleaseObservation{600};

// The context's own sightings, by observation id.
struct LockObservations {
  struct Sighting {
    std::chrono::steady_clock::time_point monotonic;
    std::uint64_t wall = 0;
  };
  std::mutex mutex;
  std::unordered_map<std::string, Sighting> sightings;
};

// True when the lock may be treated as abandoned as far as time goes: its state
// has been seen unchanged for at least `threshold`, or watched for at least 540
// seconds while `lock_time` (when given) lies at least `threshold` in the past.
// Never fails.
bool observe_unchanged_lock(context::EngineContext& context, std::span<const std::uint8_t> material,
                            std::optional<std::chrono::system_clock::time_point> lock_time,
                            std::chrono::nanoseconds threshold);

// The state of a lock marker object: its key, a line feed and its exact bytes.
std::string remote_lock_observation_material(std::string_view key, std::span<const std::uint8_t> bytes);

// The state of a lock file or claim folder: its path, its last-write time
// (nanoseconds since 1970), its size and, for a regular file, its first 65,536
// bytes. Nothing when its metadata or content cannot be read.
struct LocalObservation {
  std::string material;
  std::chrono::system_clock::time_point modified;
};
std::optional<LocalObservation> local_lock_observation_material(context::EngineContext& context,
                                                                const std::filesystem::path& path);

// The observation rule for a lock file or claim folder, dated by its last-write
// time; false when the marker cannot be read.
bool marker_unchanged_longer_than(context::EngineContext& context, const std::filesystem::path& marker,
                                  std::chrono::seconds threshold);

// The observation rule for a lock marker object, dated by its `acquired_epoch`
// (no date when that is 0).
bool remote_marker_unchanged_longer_than(context::EngineContext& context, std::string_view key,
                                         std::span<const std::uint8_t> bytes, std::uint64_t acquired_epoch,
                                         std::chrono::seconds threshold);

}  // namespace bk::repo_lock
