#pragma once
// Volumes (mounted file systems) as the system's mount table and device list
// describe them: which volume holds a path and where it is mounted, the
// file-system UUID that names it wherever it is mounted, and whether it is a
// network file system.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/io_result.hpp"

namespace bk::platform {

struct VolumeLocation {
  // The deepest mount point of the volume at or above the path; "/" when the
  // mount table names none.
  std::filesystem::path mount_point;
  // The file system's UUID, when the system lists one for its device.
  std::optional<std::string> uuid;
  // The device number, "{major}:{minor}".
  std::string device_number;
};

// The volume of the existing entry at `path` (links followed).
IoResult<VolumeLocation> volume_location(const std::filesystem::path& path);

// Where the file system with this UUID is mounted (at its own root) now, if it is.
std::optional<std::filesystem::path> mount_point_of_volume_uuid(std::string_view uuid);

// True when the nearest existing folder at or above `path` lies on a network
// file system (NFS, SMB/CIFS, FUSE); false when none can be asked.
bool is_on_network_file_system(const std::filesystem::path& path);

}  // namespace bk::platform
