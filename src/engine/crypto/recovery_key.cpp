#include "engine/crypto/recovery_key.hpp"

#include "engine/crypto/secret_text.hpp"

namespace bk::crypto {
namespace {

int symbol_value(char c) {
  switch (c) {
    case 'O': return 0;
    case 'I':
    case 'L': return 1;
    default: break;
  }
  auto pos = kRecoveryAlphabet.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

}  // namespace

SecretString encode_recovery_key(std::span<const std::uint8_t> bytes) {
  SecretString out;
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out.push_back(kRecoveryAlphabet[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  if (bits > 0) out.push_back(kRecoveryAlphabet[(buffer << (5 - bits)) & 31]);
  buffer = 0;
  return out;
}

std::optional<SecretBytes> decode_recovery_key(std::string_view symbols) {
  // Lengths whose last symbols cannot complete a byte are not an encoding.
  switch (symbols.size() % 8) {
    case 1:
    case 3:
    case 6: return std::nullopt;
    default: break;
  }
  SecretBytes out;
  out.reserve(symbols.size() * 5 / 8);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : symbols) {
    int v = symbol_value(c);
    if (v < 0) {
      buffer = 0;
      return std::nullopt;
    }
    buffer = (buffer << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(buffer >> (bits - 8)));
      bits -= 8;
    }
  }
  bool trailing_zero = (buffer & ((1u << bits) - 1)) == 0;
  buffer = 0;
  if (!trailing_zero) return std::nullopt;
  return out;
}

SecretString group_recovery_key_text(std::string_view symbols) {
  SecretString out;
  out.reserve(symbols.size() + symbols.size() / 4);
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0 && i % 4 == 0) out.push_back('-');
    out.push_back(symbols[i]);
  }
  return out;
}

SecretString recovery_key_text(std::span<const std::uint8_t> secret) {
  SecretString symbols = encode_recovery_key(secret);
  return group_recovery_key_text(symbols.view());
}

std::optional<SecretBytes> normalise_recovery_key_text(std::string_view typed) {
  SecretString cleaned = letters_and_digits_upper(typed);
  return decode_recovery_key(cleaned.view());
}

}  // namespace bk::crypto
