#pragma once
// Texts seen as bytes and bytes read as texts.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bk::test {

// The bytes of `text`, viewed in place.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The text of `bytes`, copied.
inline std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace bk::test
