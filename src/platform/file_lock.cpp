#include "platform/file_lock.hpp"

#include <sys/file.h>

#include <cerrno>

namespace bk::platform {
namespace {

IoStatus lock_waiting(int fd, int op) {
  while (::flock(fd, op) != 0) {
    if (errno != EINTR) return fail_errno(errno);
  }
  return {};
}

IoResult<bool> lock_now(int fd, int op) {
  while (::flock(fd, op | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return fail_errno(errno);
  }
  return true;
}

}  // namespace

IoStatus lock_file_exclusive(int fd) { return lock_waiting(fd, LOCK_EX); }
IoStatus lock_file_shared(int fd) { return lock_waiting(fd, LOCK_SH); }
IoResult<bool> try_lock_file_exclusive(int fd) { return lock_now(fd, LOCK_EX); }
IoResult<bool> try_lock_file_shared(int fd) { return lock_now(fd, LOCK_SH); }
IoStatus unlock_file(int fd) { return lock_waiting(fd, LOCK_UN); }

}  // namespace bk::platform
