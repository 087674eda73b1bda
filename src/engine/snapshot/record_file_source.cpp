#include "engine/snapshot/record_file_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "platform/file_reads.hpp"
#include "platform/os_error.hpp"

namespace bk::snapshot {

Result<RecordFileSource> RecordFileSource::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(platform::last_os_error());
  return RecordFileSource(platform::UniqueFd(fd));
}

Result<std::size_t> RecordFileSource::read(char* buffer, std::size_t capacity) {
  return platform::read_some(fd_.get(), buffer, capacity);
}

}  // namespace bk::snapshot
