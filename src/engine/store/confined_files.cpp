#include "engine/store/confined_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "platform/durable_io.hpp"
#include "platform/os_error.hpp"
#include "platform/process_id.hpp"

namespace bk::store {
namespace {

namespace fs = std::filesystem;
using platform::IoResult;
using platform::UniqueFd;

// Process-wide, like the process id the temporary names carry.
std::atomic<std::uint64_t> g_staging_counter{0};

std::unexpected<IoError> not_one_normal_component() {
  return platform::fail_invalid_input("confined child name must be one normal path component");
}

using platform::normal_components;

fs::path join(const std::vector<fs::path>& parts, std::size_t from, std::size_t to) {
  fs::path out;
  for (std::size_t i = from; i < to; ++i) out /= parts[i];
  return out;
}

}  // namespace

IoResult<BoundDirectory> BoundDirectory::duplicate() const {
  BoundDirectory copy{path, {}};
  if (handle) copy.handle = BK_TRY(handle.duplicate());
  return copy;
}

std::string bound_staging_name(std::string_view final_name, std::uint32_t pid, std::uint64_t counter) {
  return fmt::format(".tmp-{}-{}-{}", final_name, pid, counter);
}

IoResult<UniqueFd> open_file_component_no_reparse(int folder, std::string_view name, platform::FileAccess access,
                                                  platform::FileDisposition disposition) {
  return platform::open_path_component(folder, name, platform::ComponentUse::OpenFile, {access, disposition});
}

IoResult<UniqueFd> create_unindexed_file_component(int folder, std::string_view name) {
  return open_file_component_no_reparse(folder, name, platform::FileAccess::Write,
                                        platform::FileDisposition::CreateNew);
}

IoResult<BoundDirectory> open_confined_path(const BoundDirectory& start, const fs::path& relative, bool create,
                                            mode_t folder_mode, std::vector<fs::path>* created) {
  UniqueFd fd = BK_TRY(platform::open_confined_path(start.handle.get(), relative, create, folder_mode, created));
  fs::path path = start.path;
  for (const auto& part : normal_components(relative)) path /= part;
  return BoundDirectory{std::move(path), std::move(fd)};
}

Result<BoundDirectory> open_bound_object_directory(const fs::path& path, bool create) {
  // (A failing BK_TRY inside a braced initializer would leak the members
  // already built, so each handle is opened before its value is made.)
  if (!create) {
    UniqueFd fd = BK_TRY(platform::open_dir_no_reparse(path));
    return BoundDirectory{path, std::move(fd)};
  }

  if (path.empty()) return fail(IoError::custom(IoKind::InvalidInput, "cannot make an empty path absolute"));
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail(platform::io_error_from_errno(ec.value()));

  // The nearest existing ancestor (or the path itself) is the creation anchor.
  std::vector<fs::path> parts = normal_components(absolute);
  std::size_t anchor_len = parts.size();
  struct stat st {};
  for (;; --anchor_len) {
    if (anchor_len == 0) return fail_other("object directory has no existing creation anchor");
    if (::lstat(join(parts, 0, anchor_len).c_str(), &st) == 0) break;
    if (errno != ENOENT) return fail(platform::last_os_error());
  }
  fs::path anchor = join(parts, 0, anchor_len);
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
    return fail_other(fmt::format("object creation anchor {} is not one real directory", anchor.string()));

  UniqueFd anchor_fd = BK_TRY(platform::open_dir_no_reparse(anchor));
  BoundDirectory bound{anchor, std::move(anchor_fd)};
  fs::path below = join(parts, anchor_len, parts.size());
  return BK_TRY(open_confined_path(bound, below, true, kBoundFolderMode));
}

Result<BoundStagingFile> create_bound_staging_file(const BoundDirectory& parent, std::string_view final_name) {
  for (;;) {
    std::string name = bound_staging_name(final_name, platform::current_process_id(), g_staging_counter++);
    IoResult<UniqueFd> file = platform::is_one_normal_component(name)
                                  ? create_unindexed_file_component(parent.handle.get(), name)
                                  : not_one_normal_component();
    if (!file) {
      if (file.error().is(IoKind::AlreadyExists)) continue;
      return fail(io_failure("could not create bound object staging file below " + parent.path.string(), file.error()));
    }
    BoundDirectory folder = BK_TRY(parent.duplicate());
    return BoundStagingFile{std::move(folder), std::move(name), true, std::move(*file)};
  }
}

Result<BoundStagingFile> write_bound_staging_file(const BoundDirectory& parent, std::string_view final_name,
                                                  std::span<const std::uint8_t> bytes) {
  BoundStagingFile staging = BK_TRY(create_bound_staging_file(parent, final_name));
  auto written = [&]() -> platform::IoStatus {
    BK_TRY_VOID(platform::write_all(staging.file.get(), bytes));
    return platform::sync_file_ignoring_unsupported(staging.file.get());
  }();
  staging.file.reset();
  if (!written) {
    remove_bound_staging_file(staging);
    return fail(written.error());
  }
  return staging;
}

Result<CommittedFile> commit_bound_staging_file(BoundStagingFile& staging, std::string_view final_name) {
  if (!platform::is_one_normal_component(final_name)) return fail(not_one_normal_component().error());
  staging.file.reset();
  int dir = staging.parent.handle.get();
  auto renamed = platform::rename_no_replace_at(dir, staging.name, dir, final_name);
  if (!renamed) {
    if (!renamed.error().is(IoKind::AlreadyExists)) return fail(renamed.error());
    // The content-addressed file is there already: this copy is not needed.
    if (::unlinkat(dir, staging.name.c_str(), 0) != 0) return fail(platform::last_os_error());
  }
  staging.exists = false;
  BK_TRY_VOID(platform::sync_file_ignoring_unsupported(dir));
  BoundDirectory folder = BK_TRY(staging.parent.duplicate());
  return CommittedFile{staging.parent.path / final_name, std::move(folder)};
}

void remove_bound_staging_file(BoundStagingFile& staging) {
  if (!staging.exists) return;
  ::unlinkat(staging.parent.handle.get(), staging.name.c_str(), 0);
  staging.exists = false;
}

}  // namespace bk::store
