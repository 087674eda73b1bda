#pragma once
// What a back end that keeps its objects as files below one local root folder
// offers beyond the storage interface. It is reached through
// `StorageBackend::local_folder()` (null for every other back end), so that
// code which works on local files says so, and every such use stays inside the
// bound root: paths are proven free of links, and files are opened from the
// root's held handle one component at a time, never by their full path.

#include <filesystem>
#include <string>

#include "engine/backend/storage_backend.hpp"
#include "platform/file_system.hpp"

namespace bk::backend {

class LocalFolderAccess {
 public:
  // The file of `key`: the root joined with the key, proven to have no link
  // between the root and it (components that do not exist yet are fine). The
  // empty key names the root. Lock files and folder checks use it.
  virtual Result<std::filesystem::path> confined_path(const std::string& key) const = 0;
  // Opens the object for reading through the bound root folder, each folder
  // opened relative to the one above it without following a link. A link, a
  // folder, a named pipe or any other entry that is not a regular file is
  // refused ("file component is a reparse point or non-file", or "directory
  // component is a reparse point or non-directory" for a folder on the way),
  // and the open never waits on a pipe. A missing object is an `Io` error of
  // the not-found kind.
  virtual Result<platform::File> open_for_reading(const std::string& key) const = 0;
  // A write whose folder entry need not be durable yet (`flush_folder_of`
  // makes it so): the file itself is flushed before it is renamed into place.
  virtual Status write_unsynced(const std::string& key, ByteView bytes) const = 0;
  // Makes the folder entry that holds `key` durable.
  virtual Status flush_folder_of(const std::string& key) const = 0;
  // Proves that the file holds exactly the expected length and digest,
  // hashing it in 1 MiB steps, then flushes its folder so that the proven
  // entry is durable. Failures name the file's path.
  virtual Status prove_identity(const std::string& key, const ObjectIdentity& expected) const = 0;

 protected:
  ~LocalFolderAccess() = default;
};

}  // namespace bk::backend
