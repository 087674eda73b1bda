#include "platform/random.hpp"

#include <sys/random.h>

#include <atomic>
#include <cerrno>

namespace bk::platform {
namespace {
std::atomic<int> g_injected_errno{0};
}  // namespace

IoStatus fill_random(std::span<std::uint8_t> out) {
  if (int err = g_injected_errno.load()) return fail_errno(err);
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

void inject_random_failure(std::optional<int> err) { g_injected_errno.store(err.value_or(0)); }

}  // namespace bk::platform
