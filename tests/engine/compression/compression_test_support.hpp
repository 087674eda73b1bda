#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bk::compression::test {

inline std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed = 1) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// Text-like bytes that compress well.
inline std::vector<std::uint8_t> text_bytes(std::size_t n) {
  static const std::string words = "backup restore point chunk pack index snapshot folder file ";
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(words[(i * 7 + i / 13) % words.size()]);
  return out;
}

}  // namespace bk::compression::test
