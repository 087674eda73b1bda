#pragma once
// The descriptor-relative file operations of the local back end: every name is
// opened, created, renamed or deleted relative to an open folder, one plain
// component at a time, and a symbolic link is refused or handled as itself,
// never followed. On top of them: the durable commit of a new file (temporary
// file, flush, rename, folder flush) and the reconciliation that says exactly
// what is known when the folder flush fails after the rename.
//
// Name lookup is as case-sensitive as the file system; share modes do not exist
// here, so "in use" retries only ever meet the busy errors of this system.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/backend/storage_backend.hpp"
#include "platform/file_system.hpp"
#include "platform/io_result.hpp"

namespace bk::backend {

// A folder path with an open handle on that folder. Shared between the steps
// of one operation and closed with its last holder.
struct ConfinedDir {
  std::filesystem::path path;
  platform::Folder folder;
};
using SharedDir = std::shared_ptr<const ConfinedDir>;

inline constexpr std::string_view kNotOneNormalComponent = "confined child name must be one normal path component";

// Creates the new file `name` for writing; an existing name fails with the
// already-exists kind.
platform::IoResult<platform::File> create_confined_file(const ConfinedDir& dir, std::string_view name);
// Opens the existing regular file `name` for reading; a folder or link there
// fails with "file component is a reparse point or non-file".
platform::IoResult<platform::File> open_confined_file(const ConfinedDir& dir, std::string_view name);
// Removes the entry `name` itself (a link, never its target); the system's
// not-found error when it is absent. Retried while in use.
platform::IoStatus delete_confined_child(const ConfinedDir& dir, std::string_view name);
// Renames `from_name` in `from` to `to_name` in `to`. With `replace` false an
// existing target fails with the already-exists kind and is left alone.
// Retried while in use.
platform::IoStatus rename_confined_child(const ConfinedDir& from, std::string_view from_name, const ConfinedDir& to,
                                         std::string_view to_name, bool replace);
// Opens (and with `create` makes, flushing each holding folder) the folder
// `relative` below `base`, never following a link.
platform::IoResult<ConfinedDir> open_confined_subdirectory(const ConfinedDir& base,
                                                           const std::filesystem::path& relative, bool create);

// The BLAKE3 identity of everything the file yields from its current
// position, read in 1 MiB steps through one buffer.
platform::IoResult<ObjectIdentity> fingerprint_file(const platform::File& file);

// The outcome of a folder flush: nothing when it worked, otherwise what a
// retry needs (a duplicate of the folder handle when one could be made).
struct FolderFlushFailure {
  std::optional<platform::Folder> duplicate;
  std::filesystem::path path;
  IoError error;
};
using FolderFlushOutcome = std::optional<FolderFlushFailure>;

// Flushes the folder `folder` holding `path` (named in messages).
FolderFlushOutcome sync_file_keeping_handle(const std::filesystem::path& path, const platform::Folder& folder);
// Retries a failed flush once through the duplicate handle.
platform::IoStatus reconcile_directory_sync(const FolderFlushOutcome& outcome);

// After a committed write of `bytes` whose folder flush may have failed:
// success when the flush or its one retry worked; otherwise a message that says
// whether the exact bytes are present.
Status reconcile_byte_commit(const FolderFlushOutcome& outcome, const ConfinedDir& parent, std::string_view name,
                             const std::filesystem::path& full_path, ByteView bytes);

// Creates `name` with `bytes` only when nothing has that name: true when this
// call created it, false when the name existed (nothing changed).
Result<bool> publish_new_file(const ConfinedDir& parent, std::string_view name, const std::filesystem::path& full_path,
                              ByteView bytes);

// ".tmp-{pid}-{counter}" and ".tmp-create-{pid}-{counter}", each counter
// process-wide.
std::string next_temporary_name();
std::string next_create_temporary_name();

}  // namespace bk::backend
