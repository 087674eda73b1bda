#include "platform/posix_file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include "platform/durable_io.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_reads.hpp"
#include "platform/os_error.hpp"
#include "platform/safe_path.hpp"

namespace bk::platform {
namespace {

namespace fs = std::filesystem;

IoStatus errno_status(int rc) {
  if (rc == 0) return {};
  return fail_errno(errno);
}

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

EntryStatus status_of(const struct stat& st) {
  EntryStatus out;
  out.kind = kind_of_mode(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return out;
}

IoStatus from_error_code(const std::error_code& ec) {
  if (!ec) return {};
  return fail_errno(ec.value());
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

EntryKind kind_of_type(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Folder;
    case DT_LNK: return EntryKind::Link;
    default: return EntryKind::Other;
  }
}

}  // namespace

IoResult<EntryStatus> PosixFileSystem::status(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail_errno(errno);
  return status_of(st);
}

IoResult<EntryStatus> PosixFileSystem::status_following(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail_errno(errno);
  return status_of(st);
}

IoResult<FileIdentity> PosixFileSystem::identity(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail_errno(errno);
  return platform::file_identity(fd.get());
}

IoResult<fs::path> PosixFileSystem::canonical(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) return fail_errno(ec.value());
  return out;
}

IoResult<Folder> PosixFileSystem::open_folder(const fs::path& path, LinkAtEnd link) {
  if (link == LinkAtEnd::Refuse) return make_folder(BK_TRY(open_dir_no_reparse(path)));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail_errno(errno);
  return make_folder(std::move(fd));
}

IoResult<File> PosixFileSystem::open_file(const fs::path& path, const FileOptions& options) {
  return make_file(BK_TRY(open_regular_file(path, options)));
}

IoStatus PosixFileSystem::create_folder(const fs::path& path, Permissions permissions) {
  return errno_status(::mkdir(path.c_str(), static_cast<mode_t>(permission_bits(permissions, true))));
}

IoStatus PosixFileSystem::create_folders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  return from_error_code(ec);
}

IoStatus PosixFileSystem::remove_file(const fs::path& path) { return errno_status(::unlink(path.c_str())); }

IoStatus PosixFileSystem::remove_folder(const fs::path& path) { return errno_status(::rmdir(path.c_str())); }

IoStatus PosixFileSystem::remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return from_error_code(ec);
}

IoStatus PosixFileSystem::hard_link(const fs::path& from, const fs::path& to) {
  return errno_status(::link(from.c_str(), to.c_str()));
}

IoStatus PosixFileSystem::rename_no_replace(const fs::path& from, const fs::path& to) {
  return rename_no_replace_at(AT_FDCWD, from.string(), AT_FDCWD, to.string());
}

IoResult<File> PosixFileSystem::open_file_at(const Folder& folder, std::string_view name,
                                             const FileOptions& options) {
  return make_file(BK_TRY(open_path_component(descriptor(folder), name, ComponentUse::OpenFile, options)));
}

IoResult<Folder> PosixFileSystem::open_folder_at(const Folder& folder, std::string_view name) {
  return make_folder(BK_TRY(open_path_component(descriptor(folder), name, ComponentUse::ReadFolder)));
}

IoResult<Folder> PosixFileSystem::open_below(const Folder& start, const fs::path& relative, const FolderWalk& walk) {
  return make_folder(
      BK_TRY(open_confined_path(descriptor(start), relative, walk.create, walk.permissions, walk.created)));
}

IoResult<EntryStatus> PosixFileSystem::status_at(const Folder& folder, std::string_view name) {
  std::string n(name);
  struct stat st {};
  if (::fstatat(descriptor(folder), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno(errno);
  return status_of(st);
}

IoStatus PosixFileSystem::remove_at(const Folder& folder, std::string_view name) {
  std::string n(name);
  return errno_status(::unlinkat(descriptor(folder), n.c_str(), 0));
}

IoStatus PosixFileSystem::rename_at(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                                    std::string_view to, RenameMode mode) {
  if (mode == RenameMode::NoReplace)
    return rename_no_replace_at(descriptor(from_folder), from, descriptor(to_folder), to);
  std::string f(from), t(to);
  return errno_status(::renameat(descriptor(from_folder), f.c_str(), descriptor(to_folder), t.c_str()));
}

IoStatus PosixFileSystem::list(const Folder& folder, const FolderVisitor& visit) {
  // A fresh open of the folder, so that the listing starts at its beginning
  // whatever was read through the handle before.
  UniqueFd own(::openat(descriptor(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!own) return fail_errno(errno);
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own.get()));
  if (!dir) return fail_errno(errno);
  own.release();
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return fail_errno(errno);
      return {};
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry listed{std::string(name), kind_of_type(entry->d_type)};
    struct stat st {};
    if (entry->d_type == DT_UNKNOWN && ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
      listed.kind = kind_of_mode(st.st_mode);
    if (!visit(listed)) return {};
  }
}

IoResult<Folder> PosixFileSystem::duplicate(const Folder& folder) {
  return make_folder(BK_TRY(duplicate_fd(descriptor(folder))));
}

IoResult<FileIdentity> PosixFileSystem::folder_identity(const Folder& folder) {
  return platform::file_identity(descriptor(folder));
}

IoStatus PosixFileSystem::flush_folder(const Folder& folder) {
  return sync_file_ignoring_unsupported(descriptor(folder));
}

IoResult<std::size_t> PosixFileSystem::read(const File& file, std::span<std::uint8_t> out) {
  return read_some(descriptor(file), out.data(), out.size());
}

IoResult<std::size_t> PosixFileSystem::read_at(const File& file, std::span<std::uint8_t> out, std::uint64_t offset) {
  for (;;) {
    ssize_t n = ::pread(descriptor(file), out.data(), out.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail_errno(errno);
  }
}

IoStatus PosixFileSystem::write_all(const File& file, std::span<const std::uint8_t> bytes) {
  return platform::write_all(descriptor(file), bytes);
}

IoStatus PosixFileSystem::flush_file(const File& file) { return sync_file_ignoring_unsupported(descriptor(file)); }

IoResult<EntryStatus> PosixFileSystem::file_status(const File& file) {
  struct stat st {};
  if (::fstat(descriptor(file), &st) != 0) return fail_errno(errno);
  return status_of(st);
}

IoResult<FileIdentity> PosixFileSystem::file_identity(const File& file) {
  return platform::file_identity(descriptor(file));
}

IoStatus PosixFileSystem::rewind(const File& file) {
  if (::lseek(descriptor(file), 0, SEEK_SET) != 0) return fail_errno(errno);
  return {};
}

IoStatus PosixFileSystem::set_modified_time(const File& file, std::int64_t unix_ns) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(unix_ns / 1'000'000'000);
  times[1].tv_nsec = static_cast<long>(unix_ns % 1'000'000'000);
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1'000'000'000;
    times[1].tv_sec -= 1;
  }
  return errno_status(::futimens(descriptor(file), times));
}

void PosixFileSystem::advise_sequential(const File& file) {
  ::posix_fadvise(descriptor(file), 0, 0, POSIX_FADV_SEQUENTIAL);
}

IoStatus PosixFileSystem::lock(const File& file, LockKind kind) {
  return kind == LockKind::Shared ? lock_file_shared(descriptor(file)) : lock_file_exclusive(descriptor(file));
}

IoResult<bool> PosixFileSystem::try_lock(const File& file, LockKind kind) {
  return kind == LockKind::Shared ? try_lock_file_shared(descriptor(file)) : try_lock_file_exclusive(descriptor(file));
}

IoStatus PosixFileSystem::unlock(const File& file) { return unlock_file(descriptor(file)); }

}  // namespace bk::platform
