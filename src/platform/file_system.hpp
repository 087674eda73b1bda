#pragma once
// The file system as the engine reaches it. `FileSystem` is the one interface
// to files and folders: statuses that never follow a link unless asked, folder
// listings, files and folders opened relative to an open folder (one plain
// name at a time, a link refused rather than followed), renames that replace
// or never replace, whole-file locks, flushes, and reads and writes of open
// files. Durable creation and replacement and the reads that fill a buffer are
// built once on top of it (the free functions below), so every implementation
// has them.
//
// `default_file_system()` is the implementation over the operating system:
// stateless and shared by every component that is not handed another one. A
// component that must be testable under failures takes a `FileSystem&` from
// its owner; tests hand in one that derives from the operating-system
// implementation and injects faults.
//
// Handles (`File`, `Folder`) close themselves, are moved but never copied, and
// remember the file system that opened them: every operation on a handle goes
// through that file system. Failures are I/O errors with the Windows code of the
// failure (os_error.hpp); a refused kind of entry is an invalid-input error with
// one of the texts of safe_path.hpp ("file component is a reparse point or
// non-file", "directory component is a reparse point or non-directory").

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "platform/file_identity.hpp"
#include "platform/file_types.hpp"
#include "platform/io_result.hpp"
#include "platform/unique_fd.hpp"

namespace bk::platform {

class FileSystem;
class Folder;

// What files and folders have in common: the operating system's handle and
// the file system that opened it.
class Handle {
 public:
  bool is_open() const { return handle_.valid(); }
  explicit operator bool() const { return is_open(); }
  FileSystem& file_system() const { return *fs_; }
  // Closes the handle now; a failure to close is not reported.
  void close() { handle_.reset(); }

 protected:
  Handle() = default;
  Handle(FileSystem& fs, UniqueFd handle) : fs_(&fs), handle_(std::move(handle)) {}

  FileSystem* fs_ = nullptr;

 private:
  friend class FileSystem;
  UniqueFd handle_;
};

// An open file.
class File : public Handle {
 public:
  File() = default;

  // One read of at most `out.size()` bytes at the file position; 0 at the end.
  IoResult<std::size_t> read(std::span<std::uint8_t> out) const;
  // One read of at most `out.size()` bytes at `offset`; 0 at the end.
  IoResult<std::size_t> read_at(std::span<std::uint8_t> out, std::uint64_t offset) const;
  // Every byte at the file position ("failed to write whole buffer" when the
  // system takes none).
  IoStatus write_all(std::span<const std::uint8_t> bytes) const;
  // To stable storage; a flush the file system does not support counts as done.
  IoStatus flush() const;
  IoResult<EntryStatus> status() const;
  IoResult<FileIdentity> identity() const;
  // Back to the start of the file.
  IoStatus rewind() const;
  // Sets the last-write time (nanoseconds since 1970) and leaves the others.
  IoStatus set_modified_time(std::int64_t unix_ns) const;
  // Tells the system that the file is about to be read from start to end.
  void advise_sequential() const;
  // Whole-file locks that belong to this open file (not to the process): two
  // opens of one file exclude each other, and closing the file releases them.
  IoStatus lock(LockKind kind) const;
  // True when granted at once, false when another holder keeps the lock.
  IoResult<bool> try_lock(LockKind kind) const;
  IoStatus unlock() const;

 private:
  friend class FileSystem;
  File(FileSystem& fs, UniqueFd handle) : Handle(fs, std::move(handle)) {}
};

// How `open_below` walks to a folder.
struct FolderWalk {
  bool create = false;                             // make missing folders
  Permissions permissions = Permissions::Default;  // of the folders made
  // When given, the paths (relative to the start) of the folders made.
  std::vector<std::filesystem::path>* created = nullptr;
};

enum class RenameMode : std::uint8_t { Replace, NoReplace };

// Answers false to stop a listing.
using FolderVisitor = std::function<bool(const FolderEntry&)>;

// An open folder: names are opened, renamed and removed relative to it.
class Folder : public Handle {
 public:
  Folder() = default;

  // The regular file `name` (a link, folder or other entry is refused).
  IoResult<File> open_file(std::string_view name, const FileOptions& options) const;
  // The folder `name` (a link or other entry is refused).
  IoResult<Folder> open_folder(std::string_view name) const;
  // The folder `relative` below this one, walked one name at a time without
  // following a link (see safe_path.hpp's `open_confined_path`).
  IoResult<Folder> open_below(const std::filesystem::path& relative, const FolderWalk& walk = {}) const;
  // The entry `name` itself (a link is reported, not followed).
  IoResult<EntryStatus> status_of(std::string_view name) const;
  // Removes the file or link `name` (never a link's target).
  IoStatus remove(std::string_view name) const;
  // Renames `from` here to `to` in `target`; with NoReplace an existing `to`
  // fails with already-exists and is left alone.
  IoStatus rename(std::string_view from, const Folder& target, std::string_view to, RenameMode mode) const;
  // Visits every entry in the order the file system gives them.
  IoStatus list(const FolderVisitor& visit) const;
  IoResult<Folder> duplicate() const;
  IoResult<FileIdentity> identity() const;
  // Makes the folder's entries durable (unsupported counts as done).
  IoStatus flush() const;

 private:
  friend class FileSystem;
  Folder(FileSystem& fs, UniqueFd handle) : Handle(fs, std::move(handle)) {}
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Entries by path. A link at the last component is never followed unless
  // the operation says so; links above it are.
  virtual IoResult<EntryStatus> status(const std::filesystem::path& path) = 0;
  virtual IoResult<EntryStatus> status_following(const std::filesystem::path& path) = 0;
  virtual IoResult<FileIdentity> identity(const std::filesystem::path& path) = 0;
  // The absolute path without links, "." or "..".
  virtual IoResult<std::filesystem::path> canonical(const std::filesystem::path& path) = 0;
  // With Refuse, a link or anything but a folder at the end is refused.
  virtual IoResult<Folder> open_folder(const std::filesystem::path& path, LinkAtEnd link) = 0;
  // A regular file only; see `FileOptions`.
  virtual IoResult<File> open_file(const std::filesystem::path& path, const FileOptions& options) = 0;
  // One new folder; an existing entry fails with already-exists.
  virtual IoStatus create_folder(const std::filesystem::path& path, Permissions permissions) = 0;
  // The folder and its missing parents; a folder already there is fine, any
  // other entry is not.
  virtual IoStatus create_folders(const std::filesystem::path& path) = 0;
  virtual IoStatus remove_file(const std::filesystem::path& path) = 0;
  // An empty folder.
  virtual IoStatus remove_folder(const std::filesystem::path& path) = 0;
  // The entry with everything below it; links inside are removed, not followed.
  virtual IoStatus remove_tree(const std::filesystem::path& path) = 0;
  // A second name `to` for the file `from` (never replacing `to`).
  virtual IoStatus hard_link(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Renames a file or folder only when nothing is at `to` (already-exists).
  virtual IoStatus rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

  // Relative to an open folder (see `Folder`).
  virtual IoResult<File> open_file_at(const Folder& folder, std::string_view name, const FileOptions& options) = 0;
  virtual IoResult<Folder> open_folder_at(const Folder& folder, std::string_view name) = 0;
  virtual IoResult<Folder> open_below(const Folder& start, const std::filesystem::path& relative,
                                      const FolderWalk& walk) = 0;
  virtual IoResult<EntryStatus> status_at(const Folder& folder, std::string_view name) = 0;
  virtual IoStatus remove_at(const Folder& folder, std::string_view name) = 0;
  virtual IoStatus rename_at(const Folder& from_folder, std::string_view from, const Folder& to_folder,
                             std::string_view to, RenameMode mode) = 0;
  virtual IoStatus list(const Folder& folder, const FolderVisitor& visit) = 0;
  virtual IoResult<Folder> duplicate(const Folder& folder) = 0;
  virtual IoResult<FileIdentity> folder_identity(const Folder& folder) = 0;
  virtual IoStatus flush_folder(const Folder& folder) = 0;

  // Open files (see `File`).
  virtual IoResult<std::size_t> read(const File& file, std::span<std::uint8_t> out) = 0;
  virtual IoResult<std::size_t> read_at(const File& file, std::span<std::uint8_t> out, std::uint64_t offset) = 0;
  virtual IoStatus write_all(const File& file, std::span<const std::uint8_t> bytes) = 0;
  virtual IoStatus flush_file(const File& file) = 0;
  virtual IoResult<EntryStatus> file_status(const File& file) = 0;
  virtual IoResult<FileIdentity> file_identity(const File& file) = 0;
  virtual IoStatus rewind(const File& file) = 0;
  virtual IoStatus set_modified_time(const File& file, std::int64_t unix_ns) = 0;
  virtual void advise_sequential(const File& file) = 0;
  virtual IoStatus lock(const File& file, LockKind kind) = 0;
  virtual IoResult<bool> try_lock(const File& file, LockKind kind) = 0;
  virtual IoStatus unlock(const File& file) = 0;

 protected:
  // For implementations: handles of this file system, and their descriptors.
  File make_file(UniqueFd handle) { return File(*this, std::move(handle)); }
  Folder make_folder(UniqueFd handle) { return Folder(*this, std::move(handle)); }
  static int descriptor(const Handle& handle) { return handle.handle_.get(); }
};

// The implementation over the operating system.
FileSystem& default_file_system();

// True when an entry of any kind is at `path` (a link counts itself and is not
// followed); a failure to look counts as none.
bool exists_no_follow(const std::filesystem::path& path, FileSystem& fs);
// The same for a folder, and for a regular file, itself at `path` (a link
// there is neither).
bool is_folder_no_follow(const std::filesystem::path& path, FileSystem& fs);
bool is_regular_file_no_follow(const std::filesystem::path& path, FileSystem& fs);

// Reads until `out` is full or the file ends; the number of bytes read.
IoResult<std::size_t> read_up_to(const File& file, std::span<std::uint8_t> out);
// Everything from the file position to the end, however the file's size
// changes meanwhile (the buffer starts at its size and grows as needed).
IoResult<std::vector<std::uint8_t>> read_to_end(const File& file);
// Fills `out` with the bytes at `offset`; a file that ends first fails
// (unexpected end, "failed to fill whole buffer").
IoStatus read_exact_at(const File& file, std::span<std::uint8_t> out, std::uint64_t offset);

// Creates the new regular file `path` (an existing entry, a link included,
// fails with already-exists), writes `bytes` and flushes it. After a failure
// the file is removed again. Answers the file, still open for writing.
IoResult<File> create_new_durably(FileSystem& fs, const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes, Permissions permissions);

// How `replace_durably` makes and checks its temporary file.
struct DurableReplacement {
  // The name to try for the temporary file; called again for the next one
  // each time a name is taken.
  std::function<std::string()> next_temporary;
  Permissions permissions = Permissions::Default;
  // Run on the written, flushed and closed temporary file; a failure stops the
  // replacement.
  std::function<Status(const Folder& folder, std::string_view temporary)> check;
};

// Replaces the file `name` in `folder` with exactly `bytes` so that a reader
// sees the old file or the new one: the bytes go to a new temporary file
// beside it, which is flushed, closed, checked, and renamed over `name`; then
// the folder is flushed. Renames that meet a sharing or lock conflict are
// tried 8 times in all, waiting 5 ms before the second and doubling up to
// 250 ms. A failure before the rename is done removes the temporary file and
// leaves `name` as it was. Once the rename is done the replacement stands and
// is reported, with the folder flush's failure in `unflushed`.
Result<Replaced> replace_durably(const Folder& folder, std::string_view name, std::span<const std::uint8_t> bytes,
                                 const DurableReplacement& how);

// The identity of an open folder; a failure is "Could not bind repository root
// directory identity: " and the system's error.
Result<FileIdentity> bound_folder_identity(const Folder& folder);

}  // namespace bk::platform
