#pragma once
// The back end of a repository kept in a folder of a local, removable or
// mounted disk (a connected network share included). Every key names one file
// below one root folder, and three rules keep every operation inside it:
//
// - A key is only ever a relative path of plain names; nothing in a key can
//   climb out of the root.
// - Objects are never reached through their full path. The back end holds one
//   open handle, on the creation anchor (the nearest folder at or above the root
//   that existed when the back end was built), and reaches every folder below
//   it one component at a time, each opened relative to the folder above it
//   without following a symbolic link; a link in the chain is refused.
// - The root is tied to its identity (device, inode and birth time). If the
//   folder at the root path is later replaced, re-mounted or turned into a link,
//   every operation is refused instead of recreating or writing through it.
//
// Writes go to a ".tmp-" file beside the object, are flushed, renamed over the
// final name and the folder is flushed; a reader sees the old object or the
// whole new one. Listings never show ".tmp-" files. Keys inside the folder
// guarded by tamper protection are written and deleted by the protection
// service (the route of the engine context the back end was built in). The
// back end is its own local-folder capability.
//
// Every file-system call goes through the file system of that engine context.
//
// A missing object is an `Io` error of the not-found kind (never `NotFound`).

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "engine/backend/local_confined.hpp"
#include "engine/backend/local_folder_access.hpp"
#include "engine/backend/storage_backend.hpp"
#include "engine/context/engine_context.hpp"
#include "engine/guardian/protection_route.hpp"
#include "platform/file_system.hpp"
#include "platform/safe_path.hpp"

namespace bk::backend {

// The nearest folder at or above the root that existed when the back end was
// built, held open.
struct CreationAnchor {
  std::filesystem::path path;
  SharedDir dir;
};

// A key resolved for I/O: the object's full path, its open parent folder and
// its file name.
struct ResolvedObject {
  std::filesystem::path full_path;
  SharedDir parent;
  std::string name;
};

class LocalBackend final : public StorageBackend, public LocalFolderAccess {
 public:
  LocalBackend(context::EngineContext& context, std::filesystem::path root, bool must_exist);

  const std::filesystem::path& root() const { return root_; }

  // Reads (never change anything but the folder flush that ends a proof).
  Result<Bytes> read(const std::string& key, std::uint64_t limit) const override;
  Result<Bytes> read_range(const std::string& key, std::uint64_t offset, std::uint64_t length) const override;
  // A folder at the key is no object (none); a link or any other entry that
  // is not a regular file is refused.
  Result<std::optional<std::uint64_t>> stat(const std::string& key) const override;

  // Writes and deletion.
  Status write(const std::string& key, ByteView bytes) const override;
  Result<ConditionalAnswer> create(const std::string& key, ByteView bytes) const override;
  // Not offered: no answer.
  Result<ConditionalAnswer> compare_and_swap(const std::string& key, ByteView expected,
                                             ByteView replacement) const override;
  Status remove(const std::string& key) const override;

  // Listings: a prefix names a folder (or one file) below the root.
  Result<std::vector<ListedObject>> list(const std::string& prefix) const override;

  bool writes_are_authoritative() const override { return true; }
  BackendCapabilities capabilities() const override { return {false, true, false}; }
  const LocalFolderAccess* local_folder() const override { return this; }

  // The local-folder capability.
  Result<std::filesystem::path> confined_path(const std::string& key) const override;
  Result<platform::File> open_for_reading(const std::string& key) const override;
  Status write_unsynced(const std::string& key, ByteView bytes) const override;
  Status flush_folder_of(const std::string& key) const override;
  Status prove_identity(const std::string& key, const ObjectIdentity& expected) const override;

  // The pieces every operation rests on.
  // The key checked ("Invalid repository key {key}: keys must stay relative to
  // the repository root.") and the root re-checked; the root joined with it.
  Result<std::filesystem::path> validate_key_path(const std::string& key) const;
  Status check_repository_root() const;
  // Opens (with `create`, makes) a folder below the root from the anchor.
  Result<SharedDir> open_parent_directory(const std::filesystem::path& folder, bool create) const;
  // Opens the key's parent folder without creating anything.
  Result<ResolvedObject> resolve_object_path(const std::string& key) const;
  // Proves by path that no link lies between the root and the key's path.
  Result<std::filesystem::path> prove_path_confinement(const std::string& key) const;
  // The key's file in the folder guarded by tamper protection, or none.
  Result<std::optional<guardian::ProtectedTarget>> protection_target(const std::string& key) const;

 private:
  // A key validated once for a change: its full path, and its target when it
  // lies in the folder guarded by tamper protection.
  struct ChangeRoute {
    std::filesystem::path full_path;
    std::optional<guardian::ProtectedTarget> target;
  };
  Result<ChangeRoute> route_change(const std::string& key) const;
  enum class Sync : std::uint8_t { Folder, None };
  Status write_direct(const std::filesystem::path& full_path, ByteView bytes, Sync sync) const;
  Status write_protected(const std::string& key, const guardian::ProtectedTarget& target, ByteView bytes) const;
  // Opens (with `create`, makes) the parent folder of a validated path.
  Result<ResolvedObject> open_parent_of(const std::filesystem::path& full_path, bool create) const;
  Status bind_root_identity_from_anchor() const;
  Status store_root_identity(const platform::DirectoryIdentity& identity, std::string_view race_text) const;
  guardian::ProtectionRoute& protection_route() const { return context_.protection_route(); }
  platform::FileSystem& files() const { return context_.file_system(); }

  context::EngineContext& context_;
  std::filesystem::path root_;
  std::variant<CreationAnchor, EngineError> anchor_;
  bool must_exist_;
  mutable std::mutex identity_mutex_;
  mutable std::optional<platform::DirectoryIdentity> root_identity_;
};

// An error of the protection channel as the caller sees it: the service's own
// sentences (errors made from a message) become message errors, system errors
// stay I/O errors.
EngineError map_guardian_error(const IoError& error);

// Builds the back end of the folder `root`; never fails. The root is made
// absolute and canonical, its identity captured when it exists as one real
// folder, and its creation anchor opened. With `must_exist`, a missing root
// is an error even before its identity was captured.
std::shared_ptr<LocalBackend> new_local_backend(context::EngineContext& context, const std::filesystem::path& root,
                                                bool must_exist);

// The path made absolute; when it exists (and is not a link) canonical; when it
// does not, the canonical path of its nearest existing ancestor with the missing
// components appended. Never fails.
std::filesystem::path canonical_root_path(platform::FileSystem& files, const std::filesystem::path& path);

}  // namespace bk::backend
