#pragma once
// Secret values of the key code: byte buffers and texts that are wiped before
// their memory is released (see platform/credentials/secret_memory.hpp), and
// `Key32`, a 32-byte key (master keys, derived keys, recovery secrets) held in
// place and wiped when it goes away. All are move-only.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/credentials/secret_memory.hpp"

namespace bk::crypto {

using platform::SecretBytes;
using platform::SecretString;
using platform::wipe_memory;

class Key32 {
 public:
  static constexpr std::size_t kSize = 32;

  Key32() { bytes_.fill(0); }
  explicit Key32(std::span<const std::uint8_t, kSize> bytes) { std::memcpy(bytes_.data(), bytes.data(), kSize); }
  ~Key32() { wipe_memory(bytes_.data(), kSize); }
  Key32(Key32&& other) noexcept : bytes_(other.bytes_) { wipe_memory(other.bytes_.data(), kSize); }
  Key32& operator=(Key32&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      wipe_memory(other.bytes_.data(), kSize);
    }
    return *this;
  }
  Key32(const Key32&) = delete;
  Key32& operator=(const Key32&) = delete;

  Key32 clone() const { return Key32(span()); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return kSize; }
  std::span<std::uint8_t, kSize> span() { return bytes_; }
  std::span<const std::uint8_t, kSize> span() const { return bytes_; }
  const std::array<std::uint8_t, kSize>& array() const { return bytes_; }

  // Compared in constant time.
  bool operator==(const Key32& other) const;

 private:
  std::array<std::uint8_t, kSize> bytes_;
};

}  // namespace bk::crypto
