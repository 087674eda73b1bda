#include "engine/crypto/hex_text.hpp"

namespace bk::crypto {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <class Out>
Status decode_into(std::string_view text, Out& out) {
  if (text.size() % 2 != 0) return fail_other("bad hex");
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = digit_value(text[i]);
    int lo = digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return fail_other("hex: invalid digit found in string");
    out[i / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return {};
}

}  // namespace

std::string encode_hex_lower(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return out;
}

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

bool is_lower_hex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace bk::crypto
