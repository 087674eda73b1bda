// Listings of the local back end. A prefix names a folder (or one file) below
// the root, not a text prefix. A listing describes everything below its prefix
// or fails: an entry that cannot be read, or a link anywhere below the prefix,
// fails the whole listing and nothing behind a link is ever read. Temporary
// files of writes (".tmp-"), "._" files and ".DS_Store" are never listed.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "engine/backend/local_backend.hpp"
#include "platform/unicode_text.hpp"

namespace bk::backend {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoPartialListing = ". No partial listing was accepted.";

bool is_hidden_name(std::string_view name) {
  return name.starts_with(".tmp-") || name.starts_with("._") || name == ".DS_Store";
}

std::string reason(const EngineError& e) { return e.io() ? e.io()->to_string() : e.to_string(); }

// "{doing}: {error}. No partial listing was accepted.", keeping the failure's code.
std::unexpected<EngineError> listing_failure(const EngineError& error, const std::string& doing) {
  return fail(error.with_context(fmt::format("{}: {}{}", doing, reason(error), kNoPartialListing)));
}

EngineError link_entry(const fs::path& path) {
  return EngineError::other(fmt::format(
      "Repository entry {} is a link or reparse point. Refusing a listing that could escape the repository.",
      path.string()));
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Walks one folder depth first in the order the file system enumerates it and
// hands every listed file to `visit(key, size)`.
class Walk {
 public:
  using Visit = std::function<void(std::string&& key, std::uint64_t size)>;
  Walk(const fs::path& prefix_path, const Visit& visit) : prefix_path_(prefix_path), visit_(visit) {}

  Status folder(platform::UniqueFd fd, const fs::path& path, const std::string& key_base) {
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
    if (!dir) return incomplete(platform::last_os_error());
    fd.release();
    for (;;) {
      errno = 0;
      dirent* entry = ::readdir(dir.get());
      if (!entry) {
        if (errno != 0) return incomplete(platform::last_os_error());
        return {};
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      fs::path entry_path = path / name;
      if (entry->d_type == DT_LNK) return fail(link_entry(entry_path));

      struct stat st {};
      bool is_dir = entry->d_type == DT_DIR;
      if (!is_dir) {  // sizes, and the kind of entries the folder does not type
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
          return listing_failure(
              platform::last_os_error(),
              fmt::format("Could not inspect repository entry {} for a reparse point", entry_path.string()));
        if (S_ISLNK(st.st_mode)) return fail(link_entry(entry_path));
        is_dir = S_ISDIR(st.st_mode);
      }
      std::string key = key_base.empty() ? platform::utf8_lossy(name) : key_base + "/" + platform::utf8_lossy(name);
      if (is_dir) {
        platform::UniqueFd child(
            ::openat(::dirfd(dir.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child) {
          if (errno == ELOOP) return fail(link_entry(entry_path));
          return incomplete(platform::last_os_error());
        }
        BK_TRY_VOID(folder(std::move(child), entry_path, key));
        continue;
      }
      if (is_hidden_name(name)) continue;
      visit_(std::move(key), static_cast<std::uint64_t>(st.st_size));
    }
  }

  std::unexpected<EngineError> incomplete(const EngineError& error) const {
    return listing_failure(error, "Could not completely list repository prefix " + prefix_path_.string());
  }

 private:
  const fs::path& prefix_path_;
  const Visit& visit_;
};

}  // namespace

Result<std::vector<ListedObject>> LocalBackend::list(const std::string& prefix) const {
  std::vector<ListedObject> out;
  fs::path prefix_path = BK_TRY(prove_path_confinement(prefix));
  struct stat st {};
  if (::lstat(prefix_path.c_str(), &st) != 0) {
    if (errno == ENOENT) return out;
    return listing_failure(platform::last_os_error(), "Could not inspect repository prefix " + prefix_path.string());
  }
  if (S_ISLNK(st.st_mode))
    return fail_other(fmt::format(
        "Repository prefix {} is a link or reparse point. Refusing a listing that could escape the repository.",
        prefix_path.string()));

  // The key of the prefix path itself: its components below the root.
  std::string key_base;
  for (const auto& part : prefix_path.lexically_relative(root_)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return fail_other("listed path escaped backend root");
    key_base += (key_base.empty() ? "" : "/") + platform::utf8_lossy(part.string());
  }

  if (!S_ISDIR(st.st_mode)) {
    if (!is_hidden_name(prefix_path.filename().string()))
      out.push_back({std::move(key_base), static_cast<std::uint64_t>(st.st_size)});
    return out;
  }
  Walk::Visit visitor = [&](std::string&& key, std::uint64_t size) { out.push_back({std::move(key), size}); };
  Walk walk(prefix_path, visitor);
  auto dir = open_parent_directory(prefix_path, false);
  if (!dir) return walk.incomplete(dir.error());
  auto own = (*dir)->fd.duplicate();
  if (!own) return walk.incomplete(own.error());
  BK_TRY_VOID(walk.folder(std::move(*own), prefix_path, key_base));
  std::sort(out.begin(), out.end(), [](const ListedObject& a, const ListedObject& b) { return a.key < b.key; });
  return out;
}

}  // namespace bk::backend
