#pragma once
// Volume identities of folder destinations: a text naming the disk volume that
// holds a folder, unchanged when the drive comes back under another mount path.
// Drive-folder keys ("drive-folder:{identity}|{folder below the mount point}")
// let saved bindings and moved backup drives be found again.
//
// Volumes are read through the registry of the engine context: the system's
// own (mount table and file-system UUIDs: "volume-uuid:{uuid}") unless a test
// gave it another.
// A volume the system can name only by its device number gets a
// "unix-device:{major}:{minor}" identity, which is no stable identity: such
// volumes get no drive-folder keys and are never relocated.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/context/engine_context.hpp"
#include "engine/error/engine_error.hpp"

namespace bk::repo {

inline constexpr std::string_view kUnstableVolumePrefix = "unix-device:";

struct VolumeInfo {
  std::string identity;
  std::filesystem::path mount_point;
};

class VolumeRegistry {
 public:
  virtual ~VolumeRegistry() = default;
  // The volume that holds the existing folder `path`.
  virtual Result<VolumeInfo> volume_of(const std::filesystem::path& path) const = 0;
  // Where the volume with this identity is mounted now, if it is.
  virtual std::optional<std::filesystem::path> mount_point_of(std::string_view identity) const = 0;
};

// The system's registry.
std::shared_ptr<const VolumeRegistry> make_system_volume_registry();

// The identity of the volume that holds the folder. Failures: "Could not read
// the selected destination at {path}: {error}" (kind DestinationUnavailable
// when the folder is missing), "The selected backup destination is not a
// folder." for a file or a link.
Result<std::string> identify_destination_volume(context::EngineContext& context, const std::filesystem::path& folder);

// True for an identity that stays the same when the drive moves.
bool is_stable_volume_identity(std::string_view identity);

// The folder's names below its volume's mount point, joined by "/".
std::optional<std::string> path_below_volume_mount_point(context::EngineContext& context,
                                                         const std::filesystem::path& folder);

// "drive-folder:{identity}|{folder part}", or nothing when the volume has no
// stable identity or cannot be read.
std::optional<std::string> destination_path_identity(context::EngineContext& context,
                                                     const std::filesystem::path& folder);

// The folder that was at `old_path` on the volume `identity`, found again where
// that volume is mounted now: the longest tail of `old_path` that is a real
// folder on that volume below its current mount point.
std::optional<std::filesystem::path> relocate_on_volume(context::EngineContext& context,
                                                        const std::filesystem::path& old_path,
                                                        std::string_view identity);

}  // namespace bk::repo
