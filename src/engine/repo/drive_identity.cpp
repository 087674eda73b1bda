#include "engine/repo/drive_identity.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "engine/repo/layout.hpp"
#include "engine/repo/repo_services.hpp"
#include "platform/os_error.hpp"
#include "platform/safe_path.hpp"

namespace bk::repo {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> normal_names(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    std::string s = part.string();
    if (s.empty() || s == "." || s == "/" || part == p.root_name()) continue;
    out.push_back(std::move(s));
  }
  return out;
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

bool is_path_prefix(const fs::path& prefix, const fs::path& path) {
  auto a = normal_names(prefix), b = normal_names(path);
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

class SystemVolumeRegistry final : public VolumeRegistry {
 public:
  Result<VolumeInfo> volume_of(const fs::path& path) const override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(platform::last_os_error());
    std::error_code ec;
    fs::path absolute = fs::weakly_canonical(path, ec);
    if (ec) absolute = fs::absolute(path);
    std::optional<fs::path> best;
    for (const MountEntry& m : read_mount_table())
      if (m.device == st.st_dev && is_path_prefix(m.mount_point, absolute) &&
          (!best || normal_names(m.mount_point).size() > normal_names(*best).size()))
        best = m.mount_point;
    VolumeInfo info;
    info.mount_point = best.value_or(fs::path("/"));
    info.identity = uuid_of_device(st.st_dev).value_or(
        fmt::format("{}{}:{}", kUnstableVolumePrefix, major(st.st_dev), minor(st.st_dev)));
    return info;
  }

  std::optional<fs::path> mount_point_of(std::string_view identity) const override {
    constexpr std::string_view kUuid = "volume-uuid:";
    if (!identity.starts_with(kUuid)) return std::nullopt;
    std::string uuid(identity.substr(kUuid.size()));
    if (uuid.empty() || uuid.find('/') != std::string::npos) return std::nullopt;
    struct stat st {};
    if (::stat((fs::path("/dev/disk/by-uuid") / uuid).c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
      return std::nullopt;
    for (const MountEntry& m : read_mount_table())
      if (m.device == st.st_rdev && m.root == "/") return m.mount_point;
    return std::nullopt;
  }

 private:
  static std::optional<std::string> uuid_of_device(dev_t device) {
    std::error_code ec;
    for (fs::directory_iterator it("/dev/disk/by-uuid", ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      if (::stat(it->path().c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device)
        return "volume-uuid:" + it->path().filename().string();
    }
    return std::nullopt;
  }
};

using platform::is_folder_no_follow;

}  // namespace

std::shared_ptr<const VolumeRegistry> make_system_volume_registry() { return std::make_shared<SystemVolumeRegistry>(); }

bool is_stable_volume_identity(std::string_view identity) {
  return !identity.empty() && !identity.starts_with(kUnstableVolumePrefix);
}

Result<std::string> identify_destination_volume(context::EngineContext& context, const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    EngineError error =
        io_failure("Could not read the selected destination at " + folder.string(), platform::last_os_error());
    if (error.is_not_found()) return fail(error.with_context(ErrorKind::DestinationUnavailable, error.text()));
    return fail(std::move(error));
  }
  if (!S_ISDIR(st.st_mode)) return fail_other("The selected backup destination is not a folder.");
  auto info = volumes(context).volume_of(folder);
  if (!info)
    return fail(info.error().with_context(
        fmt::format("Could not identify the selected destination volume: {}", info.error().to_string())));
  return info->identity;
}

std::optional<std::string> path_below_volume_mount_point(context::EngineContext& context, const fs::path& folder) {
  auto info = volumes(context).volume_of(folder);
  if (!info) return std::nullopt;
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec).lexically_normal();
  auto mount = normal_names(info->mount_point.lexically_normal()), names = normal_names(absolute);
  if (mount.size() > names.size() || !std::equal(mount.begin(), mount.end(), names.begin())) return std::nullopt;
  std::string out;
  for (std::size_t i = mount.size(); i < names.size(); ++i) {
    if (names[i] == "..") return std::nullopt;
    if (!out.empty()) out.push_back('/');
    out += names[i];
  }
  return out;
}

std::optional<std::string> destination_path_identity(context::EngineContext& context, const fs::path& folder) {
  auto identity = identify_destination_volume(context, folder);
  if (!identity || !is_stable_volume_identity(*identity)) return std::nullopt;
  auto part = path_below_volume_mount_point(context, folder);
  if (!part) return std::nullopt;
  return fmt::format("drive-folder:{}|{}", *identity, *part);
}

std::optional<fs::path> relocate_on_volume(context::EngineContext& context, const fs::path& old_path,
                                           std::string_view identity) {
  if (!is_stable_volume_identity(identity)) return std::nullopt;
  const VolumeRegistry& registry = volumes(context);
  auto mount = registry.mount_point_of(identity);
  if (!mount) return std::nullopt;
  auto names = normal_names(old_path.lexically_normal());
  auto on_volume = [&](const fs::path& candidate) {
    if (!is_folder_no_follow(candidate)) return false;
    auto info = registry.volume_of(candidate);
    return info && info->identity == identity;
  };
  auto holds_backups = [](const fs::path& candidate) {
    return repository_path_exists(candidate / kConfigFileName).value_or(false) ||
           repository_path_exists(product_folder(candidate)).value_or(false);
  };
  // A tail whose folder holds backups wins over one that is only a folder.
  for (bool need_backups : {true, false}) {
    for (std::size_t first = 0; first <= names.size(); ++first) {
      fs::path candidate = *mount;
      for (std::size_t i = first; i < names.size(); ++i) candidate /= names[i];
      if (on_volume(candidate) && (!need_backups || holds_backups(candidate))) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace bk::repo
