#pragma once
// BLAKE3 in its three modes (plain, keyed, key derivation), incremental and
// one-shot, with lowercase hexadecimal digests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <blake3.h>

#include "engine/util/hex_text.hpp"

namespace bk {

using Digest32 = std::array<std::uint8_t, 32>;

class Blake3 {
 public:
  Blake3();
  static Blake3 keyed(const std::array<std::uint8_t, 32>& key);
  static Blake3 derive_key(std::string_view context);

  Blake3& update(std::span<const std::uint8_t> bytes);
  Blake3& update(std::string_view bytes);
  Digest32 finalize() const;
  // Extended output of any length.
  void finalize_into(std::span<std::uint8_t> out) const;

  static Digest32 hash(std::span<const std::uint8_t> bytes);
  static Digest32 hash(std::string_view bytes);

 private:
  blake3_hasher hasher_;
};

// Digests are written and read with the shared hexadecimal helpers.
using util::hex_digit_value;
using util::is_lower_hex;
using util::to_hex;
inline std::string to_hex(const Digest32& d) { return to_hex(std::span<const std::uint8_t>(d)); }
// Parses exactly 64 lowercase or uppercase hexadecimal characters.
bool digest_from_hex(std::string_view hex, Digest32& out);
// True for exactly 64 lowercase hexadecimal characters.
bool is_lower_hex_digest(std::string_view text);

}  // namespace bk
