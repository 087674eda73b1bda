#include "engine/crypto/hex_text.hpp"

#include "engine/hash/blake3_hash.hpp"

namespace bk::crypto {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

template <class Out>
Status decode_into(std::string_view text, Out& out) {
  if (text.size() % 2 != 0) return fail_other("bad hex");
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_digit_value(text[i]);
    int lo = hex_digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return fail_other("hex: invalid digit found in string");
    out[i / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return {};
}

}  // namespace

std::string encode_hex_lower(std::span<const std::uint8_t> bytes) { return to_hex(bytes); }

SecretString encode_hex_lower_secret(std::span<const std::uint8_t> bytes) {
  SecretBytes out(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = static_cast<std::uint8_t>(kDigits[bytes[i] >> 4]);
    out[2 * i + 1] = static_cast<std::uint8_t>(kDigits[bytes[i] & 0xF]);
  }
  return SecretString(std::move(out));
}

Result<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 2);
  BK_TRY_VOID(decode_into(text, out));
  return out;
}

Result<SecretBytes> decode_hex_secret(std::string_view text) {
  SecretBytes out(text.size() / 2);
  BK_TRY_VOID(decode_into(text, out));
  return out;
}

}  // namespace bk::crypto
