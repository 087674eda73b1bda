#pragma once
// A random source that always fails with one errno, for the failure paths of
// code that draws random bytes.

#include <cerrno>
#include <cstdint>
#include <span>

#include "platform/random.hpp"

namespace bk::test {

class FailingRandom final : public platform::RandomSource {
 public:
  explicit FailingRandom(int err = EIO) : err_(err) {}
  platform::IoStatus fill(std::span<std::uint8_t>) const override { return platform::fail_errno(err_); }

 private:
  int err_;
};

}  // namespace bk::test
