#include "engine/crypto/secret_text.hpp"

#include <utf8proc.h>

#include "platform/unicode_text.hpp"

namespace bk::crypto {
namespace {

std::optional<SecretString> normalize(std::string_view text, utf8proc_option_t options) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto length = static_cast<utf8proc_ssize_t>(text.size());
  // One code point per byte is always enough; one more for the terminator that
  // re-encoding writes.
  utf8proc_ssize_t capacity = length + 1;
  for (;;) {
    SecretBytes buffer(static_cast<std::size_t>(capacity) * sizeof(utf8proc_int32_t));
    auto* points = reinterpret_cast<utf8proc_int32_t*>(buffer.data());
    utf8proc_ssize_t count = utf8proc_decompose(bytes, length, points, capacity - 1, options);
    if (count < 0) return std::nullopt;
    if (count >= capacity) {
      capacity = count + 1;
      continue;
    }
    utf8proc_ssize_t encoded = utf8proc_reencode(points, count, options);
    if (encoded < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(encoded));
    return SecretString(std::move(buffer));
  }
}

// Unconditional special upper-case mappings to more than one character. Only
// these give letters of the recovery-key alphabet; every other special mapping
// yields characters outside it, as the simple mapping does.
std::string_view special_upper(utf8proc_int32_t c) {
  switch (c) {
    case 0x00DF: return "SS";
    case 0xFB00: return "FF";
    case 0xFB01: return "FI";
    case 0xFB02: return "FL";
    case 0xFB03: return "FFI";
    case 0xFB04: return "FFL";
    case 0xFB05: return "ST";
    case 0xFB06: return "ST";
    default: return {};
  }
}

bool is_letter_or_digit(utf8proc_int32_t c) {
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::size_t utf16_units(std::string_view text) { return platform::utf16_length(text); }

std::optional<SecretString> normalize_nfc(std::string_view text) {
  return normalize(text, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
}

std::optional<SecretString> normalize_nfd(std::string_view text) {
  return normalize(text, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE));
}

std::vector<SecretString> passphrase_candidates(std::string_view secret) {
  std::vector<SecretString> out;
  out.reserve(3);
  out.emplace_back(secret);
  auto add = [&](std::optional<SecretString> form) {
    if (!form) return;
    for (const auto& c : out)
      if (c == *form) return;  // a duplicate is wiped as it goes
    out.push_back(std::move(*form));
  };
  add(normalize_nfc(secret));
  add(normalize_nfd(secret));
  return out;
}

SecretString letters_and_digits_upper(std::string_view text) {
  SecretString out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t pos = 0;
  while (pos < text.size()) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t taken =
        utf8proc_iterate(bytes + pos, static_cast<utf8proc_ssize_t>(text.size() - pos), &c);
    if (taken <= 0) {
      ++pos;  // not UTF-8: dropped like any other non-letter
      continue;
    }
    pos += static_cast<std::size_t>(taken);
    if (!is_letter_or_digit(c)) continue;
    if (auto special = special_upper(c); !special.empty()) {
      out.append(special);
      continue;
    }
    utf8proc_uint8_t encoded[4];
    utf8proc_ssize_t n = utf8proc_encode_char(utf8proc_toupper(c), encoded);
    out.append(std::string_view(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n)));
    wipe_memory(encoded, sizeof encoded);
  }
  return out;
}

}  // namespace bk::crypto
