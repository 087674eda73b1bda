#include "engine/snapshot/record_file_source.hpp"

#include "engine/util/byte_text.hpp"

namespace bk::snapshot {

Result<RecordFileSource> RecordFileSource::open(platform::FileSystem& files, const std::filesystem::path& path) {
  platform::FileOptions options;
  options.link = platform::LinkAtEnd::Follow;
  return RecordFileSource(BK_TRY(files.open_file(path, options)));
}

Result<std::size_t> RecordFileSource::read(char* buffer, std::size_t capacity) {
  return file_.read(util::as_writable_bytes({buffer, capacity}));
}

}  // namespace bk::snapshot
