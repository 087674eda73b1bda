#pragma once
// A record file on a local disk as a byte source for the streaming readers.

#include <filesystem>

#include "engine/error/engine_error.hpp"
#include "engine/record/byte_source.hpp"
#include "platform/file_system.hpp"

namespace bk::snapshot {

class RecordFileSource final : public record::ByteSource {
 public:
  // The regular file at `path` (a link at the end is followed) of `files`.
  static Result<RecordFileSource> open(platform::FileSystem& files, const std::filesystem::path& path);
  Result<std::size_t> read(char* buffer, std::size_t capacity) override;

 private:
  explicit RecordFileSource(platform::File file) : file_(std::move(file)) {}
  platform::File file_;
};

// Records on disk are read through buffers of this size.
inline constexpr std::size_t kRecordFileBuffer = 8192;

}  // namespace bk::snapshot
