#include "engine/hash/blake3_hash.hpp"

#include <string>

namespace bk {

Blake3::Blake3() { blake3_hasher_init(&hasher_); }

Blake3 Blake3::keyed(const std::array<std::uint8_t, 32>& key) {
  Blake3 h;
  blake3_hasher_init_keyed(&h.hasher_, key.data());
  return h;
}

Blake3 Blake3::derive_key(std::string_view context) {
  Blake3 h;
  std::string ctx(context);
  blake3_hasher_init_derive_key(&h.hasher_, ctx.c_str());
  return h;
}

Blake3& Blake3::update(std::span<const std::uint8_t> bytes) {
  blake3_hasher_update(&hasher_, bytes.data(), bytes.size());
  return *this;
}

Blake3& Blake3::update(std::string_view bytes) {
  blake3_hasher_update(&hasher_, bytes.data(), bytes.size());
  return *this;
}

Digest32 Blake3::finalize() const {
  Digest32 out;
  blake3_hasher_finalize(&hasher_, out.data(), out.size());
  return out;
}

void Blake3::finalize_into(std::span<std::uint8_t> out) const {
  blake3_hasher_finalize(&hasher_, out.data(), out.size());
}

Digest32 Blake3::hash(std::span<const std::uint8_t> bytes) { return Blake3().update(bytes).finalize(); }
Digest32 Blake3::hash(std::string_view bytes) { return Blake3().update(bytes).finalize(); }

bool digest_from_hex(std::string_view hex, Digest32& out) {
  if (hex.size() != 64) return false;
  for (std::size_t i = 0; i < 32; ++i) {
    int hi = hex_digit_value(hex[2 * i]), lo = hex_digit_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

bool is_lower_hex_digest(std::string_view text) { return text.size() == 64 && is_lower_hex(text); }

}  // namespace bk
