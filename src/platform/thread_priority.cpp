#include "platform/thread_priority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace bk::platform {
namespace {
// Per thread, like the niceness it records.
thread_local bool t_background = false;
}  // namespace

void make_current_thread_background() {
  if (!t_background) {
    // Each thread of this system has a niceness of its own, addressed by its id.
    auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, tid, std::min(current + 2, 19));
  }
  t_background = true;
}

bool current_thread_is_background() { return t_background; }

}  // namespace bk::platform
