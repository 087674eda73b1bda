#include "engine/snapshot/record_file_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace bk::snapshot {

Result<RecordFileSource> RecordFileSource::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(platform::last_os_error());
  return RecordFileSource(platform::UniqueFd(fd));
}

Result<std::size_t> RecordFileSource::read(char* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t n = ::read(fd_.get(), buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(platform::last_os_error());
  }
}

}  // namespace bk::snapshot
