#pragma once
// Small file systems for the lock tests: a read-only view of a folder and a
// tiny tmpfs that fills up. Tests skip when this system does not let them
// mount (they run as root on the build machine).

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace bk::repo_lock::test {

class ScopedMount {
 public:
  ScopedMount() = default;
  ~ScopedMount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  // `folder` itself, read-only from now on.
  bool read_only(const std::filesystem::path& folder) {
    target_ = folder;
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    mounted_ = true;
    return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  // A tmpfs of `bytes` at `folder`.
  bool tiny(const std::filesystem::path& folder, std::size_t bytes) {
    target_ = folder;
    std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounted_ = true;
    return true;
  }

 private:
  std::filesystem::path target_;
  bool mounted_ = false;
};

}  // namespace bk::repo_lock::test
