#pragma once
// Opening folders and files without following symbolic links, and walking a
// tree one component at a time relative to an open folder, so that a name is
// always resolved inside the folder that was checked. A symbolic link stands
// for every kind of redirection (junctions and other reparse points on other
// systems); at the component being opened it is refused, never followed.
//
// Name lookup is as case-sensitive as the file system is; there is no
// case-insensitive lookup here. Share modes do not exist on this system.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "platform/file_identity.hpp"
#include "platform/file_types.hpp"
#include "platform/io_result.hpp"
#include "platform/unique_fd.hpp"

namespace bk::platform {

inline constexpr std::string_view kNotADirectoryComponent = "directory component is a reparse point or non-directory";
inline constexpr std::string_view kNotAFileComponent = "file component is a reparse point or non-file";
inline constexpr std::string_view kNotASecurityTarget = "security target is a reparse point or unsupported file type";

// The volume and object of an open folder.
using DirectoryIdentity = FileIdentity;

// True when `name` is exactly one ordinary path component: not empty, not "."
// or "..", no separator ("/" or "\"), no NUL, no drive prefix ("C:").
bool is_one_normal_component(std::string_view name);

// The components of `path` with the empty and "." ones left out; a root stays
// in front.
std::vector<std::filesystem::path> normal_components(const std::filesystem::path& path);

// Opens a folder for reading. The final component is never followed: a symbolic
// link or anything but a folder there is refused (invalid input, "directory
// component is a reparse point or non-directory"). Links above it are followed.
IoResult<UniqueFd> open_dir_no_reparse(const std::filesystem::path& path);

// The ways in which a name is opened relative to a folder.
enum class ComponentUse : std::uint8_t {
  Probe,                   // the entry itself, of any kind, never followed
  ReadFolder,              // an existing folder, to list it and open names in it
  ChangeFolderAttributes,  // an existing folder whose attributes are to be changed
  CreateFolder,            // a new folder; an existing entry fails
  CreateTraversalFolder,   // a new intermediate folder of a walk; an existing entry fails
  OpenFile,                // a regular file, with the caller's access and disposition
  ChangeSecurity,          // an existing file or folder whose owner or permissions change
};

// Access and disposition of OpenFile, permissions of what is created; `link`
// is ignored (a component is never followed).
using ComponentOptions = FileOptions;

// Opens or creates `name` relative to the folder `parent` in the way of `use`.
// The name is checked for a NUL ("path component contains a NUL byte") and for
// more than 32767 UTF-16 code units ("path component is too long") only; callers
// that take names from outside check `is_one_normal_component` first. A wrong
// kind of entry is refused with an invalid-input error:
//   folder uses  "directory component is a reparse point or non-directory"
//   OpenFile     "file component is a reparse point or non-file"
//   ChangeSecurity "security target is a reparse point or unsupported file type"
// A failed creation of a folder is "could not create descriptor-relative
// directory '{name}': {error}" ("... traversal directory ..." for the walk's
// folders) with the kind of the underlying error.
IoResult<UniqueFd> open_path_component(int parent, std::string_view name, ComponentUse use,
                                       const ComponentOptions& options = {});

// Opens the regular file at `path` with the caller's access, disposition and
// permissions, for files that lie outside any bound folder. Links above its
// last component are followed; at the last component a link (unless
// `options.link` is Follow), a folder, a named pipe or any other entry that is
// not a regular file is refused ("file component is a reparse point or
// non-file"), and the open never waits on a pipe.
IoResult<UniqueFd> open_regular_file(const std::filesystem::path& path, const FileOptions& options);

// The kind of the entry `name` in `parent` (a link is reported, not followed).
IoResult<EntryKind> probe_path_component(int parent, std::string_view name);

// Opens the folder `relative` below the folder `start`, one component at a time
// and never following a symbolic link. "." components are skipped; a root, "..",
// or any other component that is not one normal name fails with "confined path
// contains a non-normal component" before anything is opened. With `create`,
// missing folders are made (with `folder_permissions`), their paths relative to
// `start` are appended to `created` (when given), and each parent folder is
// flushed before the walk goes on.
IoResult<UniqueFd> open_confined_path(int start, const std::filesystem::path& relative, bool create,
                                      Permissions folder_permissions,
                                      std::vector<std::filesystem::path>* created = nullptr);
// The same walk without the single-call resolution that `open_confined_path`
// uses where the system offers it.
IoResult<UniqueFd> open_confined_path_by_components(int start, const std::filesystem::path& relative, bool create,
                                                    Permissions folder_permissions,
                                                    std::vector<std::filesystem::path>* created = nullptr);

// A folder bound for later work: its canonical parent and the folder itself,
// both open, and the folder's identity.
struct ConfinedDirectory {
  std::filesystem::path parent_path;  // canonical
  UniqueFd parent;
  std::filesystem::path path;  // parent_path / the final name
  UniqueFd dir;
  std::string given;  // the path text the caller gave
  DirectoryIdentity identity;
};

// Binds the folder at `path`: links above its parent are resolved once (the
// canonical parent is the anchor), its final name is opened relative to the
// parent without following a link. Fails with "migration path has no parent: "
// or "migration path has no name: " and the path for a path without either.
Result<ConfinedDirectory> open_confined_directory(const std::filesystem::path& path);

// The identity of an open folder; a failure is "Could not bind repository root
// directory identity: " and the system's error.
Result<DirectoryIdentity> directory_identity(int fd);

}  // namespace bk::platform
