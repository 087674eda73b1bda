#include "platform/safe_path.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "platform/durable_io.hpp"
#include "platform/unicode_text.hpp"

namespace bk::platform {
namespace {

constexpr std::size_t kMaxComponentUnits = 32767;

IoStatus check_component_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return fail_invalid_input("path component contains a NUL byte");
  if (utf16_length(name) > kMaxComponentUnits) return fail_invalid_input("path component is too long");
  return {};
}

std::unexpected<IoError> refuse(std::string_view text) { return fail_invalid_input(std::string(text)); }

IoResult<struct stat> stat_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail_errno(errno);
  return st;
}

// Opens an existing folder below `parent` without following a link.
IoResult<UniqueFd> open_folder_at(int parent, const std::string& name) {
  UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP || errno == ENOTDIR) return refuse(kNotADirectoryComponent);
    return fail_errno(errno);
  }
  auto st = stat_fd(fd.get());
  if (!st) return std::unexpected(st.error());
  if (!S_ISDIR(st->st_mode)) return refuse(kNotADirectoryComponent);
  return fd;
}

IoResult<UniqueFd> create_folder_at(int parent, const std::string& name, Permissions permissions,
                                    std::string_view what) {
  if (::mkdirat(parent, name.c_str(), static_cast<mode_t>(permission_bits(permissions, true))) != 0) {
    IoError e = io_error_from_errno(errno);
    return std::unexpected(
        e.with_context(fmt::format("could not create descriptor-relative {} '{}': {}", what, name, e.to_string())));
  }
  return open_folder_at(parent, name);
}

int file_open_flags(const FileOptions& o, bool follow) {
  int flags = O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  switch (o.access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  switch (o.disposition) {
    case FileDisposition::Open: break;
    case FileDisposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case FileDisposition::OpenOrCreate: flags |= O_CREAT; break;
    case FileDisposition::Truncate: flags |= O_TRUNC; break;
    case FileDisposition::TruncateOrCreate: flags |= O_CREAT | O_TRUNC; break;
  }
  return flags;
}

IoResult<UniqueFd> open_file_at(int parent, const std::string& name, const FileOptions& o, bool follow = false) {
  // Non-blocking so that a named pipe cannot hold the open; cleared below.
  auto mode = static_cast<mode_t>(permission_bits(o.permissions, false));
  UniqueFd fd(::openat(parent, name.c_str(), file_open_flags(o, follow), mode));
  if (!fd) {
    if (errno == ELOOP || errno == EISDIR) return refuse(kNotAFileComponent);
    return fail_errno(errno);
  }
  auto st = stat_fd(fd.get());
  if (!st) return std::unexpected(st.error());
  if (!S_ISREG(st->st_mode)) return refuse(kNotAFileComponent);
  int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return fail_errno(errno);
  return fd;
}

IoResult<UniqueFd> open_security_target_at(int parent, const std::string& name) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno(errno);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return refuse(kNotASecurityTarget);
  UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP) return refuse(kNotASecurityTarget);
    return fail_errno(errno);
  }
  auto now = stat_fd(fd.get());
  if (!now) return std::unexpected(now.error());
  if (!S_ISREG(now->st_mode) && !S_ISDIR(now->st_mode)) return refuse(kNotASecurityTarget);
  return fd;
}

// The normal names of a relative path, or the refusal of a path with a root,
// "..", or another component that is not one normal name.
IoResult<std::vector<std::string>> confined_components(const std::filesystem::path& relative) {
  std::vector<std::string> names;
  if (relative.has_root_path()) return fail_invalid_input("confined path contains a non-normal component");
  for (const auto& part : relative) {
    std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (!is_one_normal_component(name)) return fail_invalid_input("confined path contains a non-normal component");
    BK_TRY_VOID(check_component_name(name));
    names.push_back(std::move(name));
  }
  return names;
}

// One kernel call for the whole walk of existing folders, refusing links and
// escapes. Nothing when the kernel cannot do it.
std::optional<IoResult<UniqueFd>> resolve_beneath(int start, const std::vector<std::string>& names) {
  std::string joined;
  for (const auto& n : names) joined += (joined.empty() ? "" : "/") + n;
  if (joined.empty()) joined = ".";
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, start, joined.c_str(), &how, sizeof how);
  if (fd >= 0) return IoResult<UniqueFd>(UniqueFd(static_cast<int>(fd)));
  int err = errno;
  if (err == ENOSYS || err == EPERM || err == E2BIG || err == EAGAIN) return std::nullopt;
  if (err == ELOOP || err == ENOTDIR || err == EXDEV) return IoResult<UniqueFd>(refuse(kNotADirectoryComponent));
  return IoResult<UniqueFd>(fail_errno(err));
}

IoResult<UniqueFd> walk_components(int start, const std::vector<std::string>& names, bool create,
                                   Permissions folder_permissions,
                                   std::vector<std::filesystem::path>* created) {
  UniqueFd current = BK_TRY(duplicate_fd(start));
  std::filesystem::path below;
  for (const auto& name : names) {
    below /= name;
    auto next = open_folder_at(current.get(), name);
    if (!next && create && next.error().is(IoKind::NotFound)) {
      next = create_folder_at(current.get(), name, folder_permissions, "traversal directory");
      if (next) {
        if (created) created->push_back(below);
      } else if (next.error().is(IoKind::AlreadyExists)) {
        next = open_folder_at(current.get(), name);
      }
    }
    if (!next) return std::unexpected(next.error());
    if (create) BK_TRY_VOID(sync_file_ignoring_unsupported(current.get()));
    current = std::move(*next);
  }
  return current;
}

// The path split as a path library that skips "." inside a path splits it:
// the parent (none for a root or an empty path) and the final normal name
// (none when the path ends in "..", ".", or a root).
struct Split {
  std::optional<std::filesystem::path> parent;
  std::optional<std::string> name;
};

Split split_path(const std::string& text) {
  bool rooted = !text.empty() && text[0] == '/';
  std::vector<std::string> comps;
  std::size_t pos = 0;
  for (std::size_t index = 0; pos <= text.size(); ++index) {
    std::size_t slash = text.find('/', pos);
    if (slash == std::string::npos) slash = text.size();
    std::string c = text.substr(pos, slash - pos);
    pos = slash + 1;
    if (c.empty()) continue;
    if (c == "." && !(index == 0 && !rooted)) continue;  // only a leading "." of a relative path counts
    comps.push_back(std::move(c));
  }
  Split s;
  if (comps.empty()) return s;  // "" or "/"
  std::string last = comps.back();
  comps.pop_back();
  std::string parent = rooted ? "/" : "";
  for (std::size_t i = 0; i < comps.size(); ++i) parent += (i ? "/" : "") + comps[i];
  s.parent = std::filesystem::path(parent);
  if (last != "." && last != "..") s.name = last;
  return s;
}

}  // namespace

bool is_one_normal_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  bool drive = name.size() >= 2 && name[1] == ':' &&
               ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
  return !drive;
}

std::vector<std::filesystem::path> normal_components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> out;
  for (const auto& part : path)
    if (!part.empty() && part != ".") out.push_back(part);
  return out;
}

IoResult<UniqueFd> open_dir_no_reparse(const std::filesystem::path& path) {
  // The entry itself first, so that a link at the end is seen rather than
  // followed or confused with a missing folder further up.
  UniqueFd entry(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry) return fail_errno(errno);
  auto st = stat_fd(entry.get());
  if (!st) return std::unexpected(st.error());
  if (!S_ISDIR(st->st_mode)) return refuse(kNotADirectoryComponent);
  UniqueFd fd(::openat(entry.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail_errno(errno);
  return fd;
}

IoResult<UniqueFd> open_path_component(int parent, std::string_view name_view, ComponentUse use,
                                       const ComponentOptions& options) {
  BK_TRY_VOID(check_component_name(name_view));
  std::string name(name_view);
  switch (use) {
    case ComponentUse::Probe: {
      UniqueFd fd(::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!fd) return fail_errno(errno);
      return fd;
    }
    case ComponentUse::ReadFolder:
    case ComponentUse::ChangeFolderAttributes: return open_folder_at(parent, name);
    case ComponentUse::CreateFolder: return create_folder_at(parent, name, options.permissions, "directory");
    case ComponentUse::CreateTraversalFolder:
      return create_folder_at(parent, name, options.permissions, "traversal directory");
    case ComponentUse::OpenFile: return open_file_at(parent, name, options);
    case ComponentUse::ChangeSecurity: return open_security_target_at(parent, name);
  }
  return fail_invalid_input("unknown component use");
}

IoResult<UniqueFd> open_regular_file(const std::filesystem::path& path, const FileOptions& options) {
  BK_TRY_VOID(check_component_name(path.filename().string()));
  return open_file_at(AT_FDCWD, path.string(), options, options.link == LinkAtEnd::Follow);
}

IoResult<EntryKind> probe_path_component(int parent, std::string_view name) {
  auto fd = open_path_component(parent, name, ComponentUse::Probe);
  if (!fd) {
    if (fd.error().is(IoKind::NotFound)) return EntryKind::Absent;
    return std::unexpected(fd.error());
  }
  auto st = stat_fd(fd->get());
  if (!st) return std::unexpected(st.error());
  if (S_ISREG(st->st_mode)) return EntryKind::File;
  if (S_ISDIR(st->st_mode)) return EntryKind::Folder;
  if (S_ISLNK(st->st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

IoResult<UniqueFd> open_confined_path(int start, const std::filesystem::path& relative, bool create,
                                      Permissions folder_permissions, std::vector<std::filesystem::path>* created) {
  auto names = BK_TRY(confined_components(relative));
  if (!create) {
    if (auto resolved = resolve_beneath(start, names)) return std::move(*resolved);
  }
  return walk_components(start, names, create, folder_permissions, created);
}

IoResult<UniqueFd> open_confined_path_by_components(int start, const std::filesystem::path& relative, bool create,
                                                    Permissions folder_permissions,
                                                    std::vector<std::filesystem::path>* created) {
  auto names = BK_TRY(confined_components(relative));
  return walk_components(start, names, create, folder_permissions, created);
}

Result<ConfinedDirectory> open_confined_directory(const std::filesystem::path& path) {
  Split split = split_path(path.string());
  if (!split.parent) return fail_other("migration path has no parent: " + path.string());
  if (!split.name) return fail_other("migration path has no name: " + path.string());
  std::filesystem::path parent = split.parent->empty() ? std::filesystem::path(".") : *split.parent;

  std::unique_ptr<char, decltype(&::free)> real(::realpath(parent.c_str(), nullptr), &::free);
  if (!real) return fail(last_os_error());
  ConfinedDirectory out;
  out.parent_path = real.get();
  out.parent = BK_TRY(open_dir_no_reparse(out.parent_path));
  if (!is_one_normal_component(*split.name))
    return fail(IoError::custom(IoKind::InvalidInput, "confined child name must be one normal path component"));
  out.dir = BK_TRY(open_path_component(out.parent.get(), *split.name, ComponentUse::ReadFolder));
  out.identity = BK_TRY(file_identity(out.dir.get()));
  out.path = out.parent_path / *split.name;
  out.given = path.string();
  return out;
}

Result<DirectoryIdentity> directory_identity(int fd) {
  auto id = file_identity(fd);
  if (!id) return fail(io_failure("Could not bind repository root directory identity", id.error()));
  return *id;
}

}  // namespace bk::platform
