#include "platform/file_identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace bk::platform {

IoResult<FileIdentity> file_identity(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &sx) != 0)
    return fail_errno(errno);
  FileIdentity id;
  std::uint32_t major = sx.stx_dev_major, minor = sx.stx_dev_minor;
  id.volume_serial = (minor & 0xFF) | (major << 8) | ((minor & ~0xFFu) << 12);
  id.file_index = sx.stx_ino;
  if (sx.stx_mask & STATX_BTIME)
    id.birth_ns = static_cast<std::int64_t>(sx.stx_btime.tv_sec) * 1'000'000'000 + sx.stx_btime.tv_nsec;
  return id;
}

}  // namespace bk::platform
