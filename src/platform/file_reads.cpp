#include "platform/file_reads.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace bk::platform {

IoResult<std::size_t> read_some(int fd, void* out, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, out, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail_errno(errno);
  }
}

IoResult<std::size_t> read_up_to(int fd, void* out, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  while (done < size) {
    IoResult<std::size_t> n = read_some(fd, bytes + done, size - done);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    done += *n;
  }
  return done;
}

IoStatus read_exact_at(int fd, void* out, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    if (n == 0) return std::unexpected(IoError::custom(IoKind::UnexpectedEof, "failed to fill whole buffer"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace bk::platform
