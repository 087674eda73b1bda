#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace bk::platform {
namespace {

class SystemRandom final : public RandomSource {
 public:
  IoStatus fill(std::span<std::uint8_t> out) const override {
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
};

}  // namespace

const RandomSource& system_random() {
  static const SystemRandom generator;  // holds no state
  return generator;
}

IoStatus fill_random(std::span<std::uint8_t> out) { return system_random().fill(out); }

}  // namespace bk::platform
