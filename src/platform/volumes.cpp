#include "platform/volumes.hpp"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "platform/safe_path.hpp"

namespace bk::platform {
namespace {

namespace fs = std::filesystem;

bool is_path_prefix(const fs::path& prefix, const fs::path& path) {
  auto a = normal_components(prefix), b = normal_components(path);
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// "\040" and the other octal escapes of the mount table.
std::string unescape_mount_field(std::string_view text) {
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && oct(text[i + 1]) && oct(text[i + 2]) && oct(text[i + 3])) {
      out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

struct MountEntry {
  dev_t device = 0;
  std::string root;
  fs::path mount_point;
};

std::vector<MountEntry> read_mount_table() {
  std::vector<MountEntry> out;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, majmin, root, point;
    if (!(fields >> id >> parent >> majmin >> root >> point)) continue;
    unsigned major_no = 0, minor_no = 0;
    if (std::sscanf(majmin.c_str(), "%u:%u", &major_no, &minor_no) != 2) continue;
    out.push_back({makedev(major_no, minor_no), unescape_mount_field(root), fs::path(unescape_mount_field(point))});
  }
  return out;
}

constexpr std::string_view kUuidFolder = "/dev/disk/by-uuid";

std::optional<std::string> uuid_of_device(dev_t device) {
  std::error_code ec;
  for (fs::directory_iterator it(kUuidFolder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::stat(it->path().c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device)
      return it->path().filename().string();
  }
  return std::nullopt;
}

}  // namespace

IoResult<VolumeLocation> volume_location(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail_errno(errno);
  std::error_code ec;
  fs::path absolute = fs::weakly_canonical(path, ec);
  if (ec) absolute = fs::absolute(path);
  std::optional<fs::path> best;
  for (const MountEntry& m : read_mount_table())
    if (m.device == st.st_dev && is_path_prefix(m.mount_point, absolute) &&
        (!best || normal_components(m.mount_point).size() > normal_components(*best).size()))
      best = m.mount_point;
  VolumeLocation out;
  out.mount_point = best.value_or(fs::path("/"));
  out.uuid = uuid_of_device(st.st_dev);
  out.device_number = fmt::format("{}:{}", major(st.st_dev), minor(st.st_dev));
  return out;
}

std::optional<fs::path> mount_point_of_volume_uuid(std::string_view uuid) {
  struct stat st {};
  if (::stat((fs::path(kUuidFolder) / uuid).c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  for (const MountEntry& m : read_mount_table())
    if (m.device == st.st_rdev && m.root == "/") return m.mount_point;
  return std::nullopt;
}

bool is_on_network_file_system(const fs::path& path) {
  fs::path probe = path;
  struct statfs info {};
  while (::statfs(probe.c_str(), &info) != 0) {
    if (!probe.has_relative_path()) return false;
    probe = probe.parent_path();
  }
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
      return true;
    default:
      return false;
  }
}

}  // namespace bk::platform
