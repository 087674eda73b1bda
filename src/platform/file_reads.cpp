#include "platform/file_reads.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace bk::platform {

IoResult<std::size_t> read_some(int fd, void* out, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, out, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail_errno(errno);
  }
}

}  // namespace bk::platform
