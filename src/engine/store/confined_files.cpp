#include "engine/store/confined_files.hpp"

#include <atomic>

#include <fmt/format.h>

#include "platform/process_id.hpp"
#include "platform/safe_path.hpp"

namespace bk::store {
namespace {

namespace fs = std::filesystem;
using platform::File;
using platform::Folder;
using platform::IoResult;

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

IoResult<File> open_file_component_no_reparse(const Folder& folder, std::string_view name, platform::FileAccess access,
                                              platform::FileDisposition disposition) {
  return folder.open_file(name, {access, disposition});
}

IoResult<File> create_unindexed_file_component(const Folder& folder, std::string_view name) {
  return open_file_component_no_reparse(folder, name, platform::FileAccess::Write,
                                        platform::FileDisposition::CreateNew);
}

IoResult<BoundDirectory> open_confined_path(const BoundDirectory& start, const fs::path& relative, bool create,
                                            platform::Permissions folder_permissions, std::vector<fs::path>* created) {
  Folder folder = BK_TRY(start.handle.open_below(relative, {create, folder_permissions, created}));
  fs::path path = start.path;
  for (const auto& part : normal_components(relative)) path /= part;
  return BoundDirectory{std::move(path), std::move(folder)};
}

Result<BoundDirectory> open_bound_object_directory(const fs::path& path, bool create, platform::FileSystem& files) {
  // (A failing BK_TRY inside a braced initializer would leak the members
  // already built, so each handle is opened before its value is made.)
  if (!create) {
    Folder folder = BK_TRY(files.open_folder(path, platform::LinkAtEnd::Refuse));
    return BoundDirectory{path, std::move(folder)};
  }

  if (path.empty()) return fail(IoError::custom(IoKind::InvalidInput, "cannot make an empty path absolute"));
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fail(platform::io_error_from_errno(ec.value()));

  // The nearest existing ancestor (or the path itself) is the creation anchor.
  std::vector<fs::path> parts = normal_components(absolute);
  std::size_t anchor_len = parts.size();
  platform::EntryStatus st;
  for (;; --anchor_len) {
    if (anchor_len == 0) return fail_other("object directory has no existing creation anchor");
    auto found = files.status(join(parts, 0, anchor_len));
    if (found) {
      st = *found;
      break;
    }
    if (!found.error().is(IoKind::NotFound)) return fail(found.error());
  }
  fs::path anchor = join(parts, 0, anchor_len);
  if (st.kind != platform::EntryKind::Folder)
    return fail_other(fmt::format("object creation anchor {} is not one real directory", anchor.string()));

  Folder anchor_folder = BK_TRY(files.open_folder(anchor, platform::LinkAtEnd::Refuse));
  BoundDirectory bound{anchor, std::move(anchor_folder)};
  fs::path below = join(parts, anchor_len, parts.size());
  return BK_TRY(open_confined_path(bound, below, true, kBoundFolderPermissions));
}

Result<BoundStagingFile> create_bound_staging_file(const BoundDirectory& parent, std::string_view final_name) {
  for (;;) {
    std::string name = bound_staging_name(final_name, platform::current_process_id(), g_staging_counter++);
    IoResult<File> file = platform::is_one_normal_component(name) ? create_unindexed_file_component(parent.handle, name)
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
    BK_TRY_VOID(staging.file.write_all(bytes));
    return staging.file.flush();
  }();
  staging.file.close();
  if (!written) {
    remove_bound_staging_file(staging);
    return fail(written.error());
  }
  return staging;
}

Result<CommittedFile> commit_bound_staging_file(BoundStagingFile& staging, std::string_view final_name) {
  if (!platform::is_one_normal_component(final_name)) return fail(not_one_normal_component().error());
  staging.file.close();
  const Folder& dir = staging.parent.handle;
  auto renamed = dir.rename(staging.name, dir, final_name, platform::RenameMode::NoReplace);
  if (!renamed) {
    if (!renamed.error().is(IoKind::AlreadyExists)) return fail(renamed.error());
    // The content-addressed file is there already: this copy is not needed.
    BK_TRY_VOID(dir.remove(staging.name));
  }
  staging.exists = false;
  BK_TRY_VOID(dir.flush());
  BoundDirectory folder = BK_TRY(staging.parent.duplicate());
  return CommittedFile{staging.parent.path / final_name, std::move(folder)};
}

void remove_bound_staging_file(BoundStagingFile& staging) {
  if (!staging.exists) return;
  (void)staging.parent.handle.remove(staging.name);
  staging.exists = false;
}

}  // namespace bk::store
