#pragma once
// Texts viewed as bytes and bytes viewed as texts, in place.

#include <cstdint>
#include <span>
#include <string_view>

namespace bk::util {

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A character buffer to be filled, as bytes.
inline std::span<std::uint8_t> as_writable_bytes(std::span<char> buffer) {
  return {reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()};
}

}  // namespace bk::util
