#include "engine/crypto/random_source.hpp"

#include <sodium.h>

#include <cstdlib>
#include <cstdio>

#include <fmt/format.h>

#include "platform/random.hpp"

namespace bk::crypto {

void ensure_sodium() {
  // libsodium's initialisation is the library's own, once for the whole process.
  static const bool ready = [] {
    if (sodium_init() < 0) {
      std::fputs("[brightkeeper] libsodium could not be initialised\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)ready;
}

Status fill_random_bytes(std::span<std::uint8_t> out, const platform::RandomSource& random) {
  if (auto filled = random.fill(out); !filled) return fail_other(fmt::format("rng: {}", filled.error().to_string()));
  return {};
}

Result<std::array<std::uint8_t, 16>> random_16_bytes() {
  std::array<std::uint8_t, 16> out{};
  BK_TRY_VOID(fill_random_bytes(out));
  return out;
}

Result<Key32> random_32_bytes() {
  Key32 key;
  BK_TRY_VOID(fill_random_bytes(key.span()));
  return key;
}

}  // namespace bk::crypto
