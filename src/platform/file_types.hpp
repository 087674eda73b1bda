#pragma once
// The small value types of file-system work, shared by the file-system
// interface and the descriptor-level functions beneath it: what an entry is,
// how a file is opened, which permissions a new entry gets, and what a status
// query and a folder listing tell. None of them is tied to one operating system.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/error/io_error.hpp"

namespace bk::platform {

enum class EntryKind : std::uint8_t { Absent, File, Folder, Link, Other };

enum class FileAccess : std::uint8_t { Read, Write, ReadWrite };
enum class FileDisposition : std::uint8_t {
  Open,               // an existing file
  CreateNew,          // a new file; an existing entry fails with already-exists
  OpenOrCreate,       // the existing file or a new one
  Truncate,           // an existing file, emptied
  TruncateOrCreate,   // the existing file emptied, or a new one
};

// Who may use a new file or folder. Where permissions are bits, they are
// (less the process's mask):
//   Default      files 0666, folders 0777
//   OwnerWrites  files 0644, folders 0755
//   OwnerOnly    files 0600, folders 0700
enum class Permissions : std::uint8_t { Default, OwnerWrites, OwnerOnly };

// The permission bits above, for systems that have them.
constexpr std::uint32_t permission_bits(Permissions p, bool folder) {
  switch (p) {
    case Permissions::Default: break;
    case Permissions::OwnerWrites: return folder ? 0755 : 0644;
    case Permissions::OwnerOnly: return folder ? 0700 : 0600;
  }
  return folder ? 0777 : 0666;
}

// What an open by path does with a symbolic link at its last component (links
// above it are always followed).
enum class LinkAtEnd : std::uint8_t { Refuse, Follow };

struct FileOptions {
  FileAccess access = FileAccess::Read;
  FileDisposition disposition = FileDisposition::Open;
  Permissions permissions = Permissions::Default;  // of a created file or folder
  LinkAtEnd link = LinkAtEnd::Refuse;              // opens by path only; components are never followed
};

// An entry as a status query sees it.
struct EntryStatus {
  EntryKind kind = EntryKind::Absent;
  std::uint64_t size = 0;
  // The last write, in nanoseconds since 1970-01-01 UTC.
  std::int64_t modified_ns = 0;
};

// One entry of a folder listing ("." and ".." are never listed). The kind is
// the entry's own (a link is a link); Other also when the system could not
// tell, so a caller that must know asks for the entry's status.
struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
};

enum class LockKind : std::uint8_t { Shared, Exclusive };

// A replacing rename that was done: the new file is in place. `unflushed` is
// the failure of the folder flush after the rename, when it failed: the
// replacement stands, but a crash soon after could still undo it (a caller
// shows it as a warning; it must not report the old file as kept).
struct Replaced {
  std::optional<IoError> unflushed;
};

}  // namespace bk::platform
