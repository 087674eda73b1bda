#pragma once
// The file system of the operating system (see file_system.hpp), built from
// the descriptor-level pieces of this layer: safe_path (no-follow opens and
// confined walks), durable_io (flushes and renames), file_lock, file_reads and
// file_identity. It keeps no state. Tests derive from it to inject faults:
// every operation is virtual, and handles it opens for a derived object go
// through that object.

#include "platform/file_system.hpp"

namespace bk::platform {

class PosixFileSystem : public FileSystem {
 public:
  IoResult<EntryStatus> status(const std::filesystem::path& path) override;
  IoResult<EntryStatus> status_following(const std::filesystem::path& path) override;
  IoResult<FileIdentity> identity(const std::filesystem::path& path) override;
  IoResult<std::filesystem::path> canonical(const std::filesystem::path& path) override;
  IoResult<Folder> open_folder(const std::filesystem::path& path, LinkAtEnd link) override;
  IoResult<File> open_file(const std::filesystem::path& path, const FileOptions& options) override;
  IoStatus create_folder(const std::filesystem::path& path, Permissions permissions) override;
  IoStatus create_folders(const std::filesystem::path& path) override;
  IoStatus remove_file(const std::filesystem::path& path) override;
  IoStatus remove_folder(const std::filesystem::path& path) override;
  IoStatus remove_tree(const std::filesystem::path& path) override;
  IoStatus hard_link(const std::filesystem::path& from, const std::filesystem::path& to) override;
  IoStatus rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) override;

  IoResult<File> open_file_at(const Folder& folder, std::string_view name, const FileOptions& options) override;
  IoResult<Folder> open_folder_at(const Folder& folder, std::string_view name) override;
  IoResult<Folder> open_below(const Folder& start, const std::filesystem::path& relative,
                              const FolderWalk& walk) override;
  IoResult<EntryStatus> status_at(const Folder& folder, std::string_view name) override;
  IoStatus remove_at(const Folder& folder, std::string_view name) override;
  IoStatus rename_at(const Folder& from_folder, std::string_view from, const Folder& to_folder, std::string_view to,
                     RenameMode mode) override;
  IoStatus list(const Folder& folder, const FolderVisitor& visit) override;
  IoResult<Folder> duplicate(const Folder& folder) override;
  IoResult<FileIdentity> folder_identity(const Folder& folder) override;
  IoStatus flush_folder(const Folder& folder) override;

  IoResult<std::size_t> read(const File& file, std::span<std::uint8_t> out) override;
  IoResult<std::size_t> read_at(const File& file, std::span<std::uint8_t> out, std::uint64_t offset) override;
  IoStatus write_all(const File& file, std::span<const std::uint8_t> bytes) override;
  IoStatus flush_file(const File& file) override;
  IoResult<EntryStatus> file_status(const File& file) override;
  IoResult<FileIdentity> file_identity(const File& file) override;
  IoStatus rewind(const File& file) override;
  IoStatus set_modified_time(const File& file, std::int64_t unix_ns) override;
  void advise_sequential(const File& file) override;
  IoStatus lock(const File& file, LockKind kind) override;
  IoResult<bool> try_lock(const File& file, LockKind kind) override;
  IoStatus unlock(const File& file) override;
};

}  // namespace bk::platform
