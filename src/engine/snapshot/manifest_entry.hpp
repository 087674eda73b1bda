#pragma once
// One item of a restore point (a file, a folder or a link below a protected
// root): where it lies, what it is, its size, times and mode, its content as a
// whole-file hash and an ordered list of chunks, and optional platform details.
// Millions of these make up one restore point, so they are written compact with
// absent values left out, and read one at a time (manifest_entry_io.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/pack/chunk_ref.hpp"
#include "engine/record/enumeration.hpp"
#include "engine/record/record_codec.hpp"
#include "engine/snapshot/entry_details.hpp"

namespace bk::snapshot {

using pack::ChunkRef;

enum class FileType : std::uint8_t { File, Dir, Symlink };

// Written in lower case; the capitalised names of earlier versions are read too.
inline auto describe(record::tag<FileType>) {
  return record::enumeration<FileType>({{"file", FileType::File}, {"dir", FileType::Dir}, {"symlink", FileType::Symlink}})
      .alias("File", FileType::File)
      .alias("Dir", FileType::Dir)
      .alias("Symlink", FileType::Symlink)
      .listed_as({"File", "file", "Dir", "dir", "Symlink", "symlink"});
}

struct ManifestEntry {
  std::optional<std::string> source_root_id;
  std::optional<std::string> source_root_label;
  std::optional<std::string> source_root_path;
  std::string path;  // relative to its root, "/"-separated
  FileType file_type = FileType::File;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;                   // whole seconds since 1970-01-01 UTC
  std::optional<std::uint32_t> mtime_ns;    // nanoseconds within that second
  std::optional<std::int64_t> created_at;   // whole seconds since 1970-01-01 UTC
  std::uint32_t mode = 0;
  std::optional<std::string> hash;          // whole-file BLAKE3, files only
  std::optional<std::string> ntfs_security_descriptor;  // SDDL
  std::optional<CloudPlaceholderEntry> cloud_placeholder;
  std::optional<std::vector<ChunkRef>> chunks;  // files only, in file order
  std::optional<FileDetails> details;
  bool details_unknown = false;
  bool operator==(const ManifestEntry&) const = default;
};

const record::RecordCodec<ManifestEntry>& record_codec(record::tag<ManifestEntry>);

}  // namespace bk::snapshot
