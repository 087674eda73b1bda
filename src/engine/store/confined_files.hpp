#pragma once
// File operations confined to folders held open by handle. Once a folder is
// open, every further name is opened relative to it, one component at a time,
// and a symbolic link is refused instead of followed; so a folder swapped for
// a link between a check and a use cannot redirect a write.
//
// Staging files: a new loose object is written to a uniquely named staging
// file beside its final name, flushed, and then committed to the final name
// without replacing an existing file (`commit_bound_staging_file`) or removed
// (`remove_bound_staging_file`).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "platform/file_system.hpp"
#include "platform/io_result.hpp"

namespace bk::store {

// A folder held open by handle, with the path it was opened as (its absolute
// form when it was created). A copy duplicates the handle; each copy closes its
// own.
struct BoundDirectory {
  std::filesystem::path path;
  platform::Folder handle;  // closed for a value that was never opened

  platform::IoResult<BoundDirectory> duplicate() const;
};

// A staging file below a bound folder. `exists` is set from creation until the
// file is committed or removed; `file` is open while it is being written.
struct BoundStagingFile {
  BoundDirectory parent;
  std::string name;
  bool exists = false;
  platform::File file;
};

// Where a committed file now is: its path and its folder.
struct CommittedFile {
  std::filesystem::path path;
  BoundDirectory folder;
};

// The permissions of folders created below an anchor.
inline constexpr platform::Permissions kBoundFolderPermissions = platform::Permissions::OwnerOnly;

// ".tmp-{final name}-{pid}-{counter}": the one name of staging files, for the
// writer and for every scan that looks for them.
std::string bound_staging_name(std::string_view final_name, std::uint32_t pid, std::uint64_t counter);

// Opens `name` directly below `folder` as a regular file (never following a
// link; a folder or link is refused with "file component is a reparse point or
// non-file").
platform::IoResult<platform::File> open_file_component_no_reparse(const platform::Folder& folder,
                                                                  std::string_view name, platform::FileAccess access,
                                                                  platform::FileDisposition disposition);

// Creates the new file `name` below `folder` for writing. (Keeping it out of
// the search index is a matter of another system; nothing to do here.)
platform::IoResult<platform::File> create_unindexed_file_component(const platform::Folder& folder,
                                                                   std::string_view name);

// Opens the folder `path` bound by handle. With `create`, missing folders are
// made from the nearest existing ancestor (the anchor) downwards, one component
// at a time; the anchor must be a real folder, not a link.
Result<BoundDirectory> open_bound_object_directory(const std::filesystem::path& path, bool create,
                                                   platform::FileSystem& files);

// Walks `relative` below `start` (see platform::Folder::open_below); the
// result path is the start's path joined with the components.
platform::IoResult<BoundDirectory> open_confined_path(const BoundDirectory& start,
                                                      const std::filesystem::path& relative, bool create,
                                                      platform::Permissions folder_permissions,
                                                      std::vector<std::filesystem::path>* created = nullptr);

// Creates a new staging file for `final_name` below `parent`, taking the next
// counter value while a name is taken. Returns it open for writing.
Result<BoundStagingFile> create_bound_staging_file(const BoundDirectory& parent, std::string_view final_name);

// Creates a staging file, writes `bytes`, flushes and closes it. On a failure
// the staging file is removed.
Result<BoundStagingFile> write_bound_staging_file(const BoundDirectory& parent, std::string_view final_name,
                                                  std::span<const std::uint8_t> bytes);

// Renames the staging file to `final_name` in the same folder without
// replacing an existing file, then flushes the folder. When a file of that name
// exists already, the staging file is removed instead and the commit counts as
// done (content-addressed files of one name hold the same content). On any
// other failure the staging file stays (still marked as existing) for the
// caller to remove.
Result<CommittedFile> commit_bound_staging_file(BoundStagingFile& staging, std::string_view final_name);

// Deletes the staging file when it still exists; failures are ignored.
void remove_bound_staging_file(BoundStagingFile& staging);

}  // namespace bk::store
