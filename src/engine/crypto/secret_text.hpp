#pragma once
// Unicode handling of secret texts (passphrases and typed recovery keys). Every
// intermediate buffer is a secret buffer, so no copy of the text is left in
// released memory.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/crypto/secret.hpp"

namespace bk::crypto {

// The length of the text in UTF-16 code units (a character outside the Basic
// Multilingual Plane counts two).
std::size_t utf16_units(std::string_view text);

// Unicode normalisation forms C and D; nothing for text that is not UTF-8.
std::optional<SecretString> normalize_nfc(std::string_view text);
std::optional<SecretString> normalize_nfd(std::string_view text);

// The texts tried against a passphrase slot, each once, in this order: the text
// as typed, its form C, its form D.
std::vector<SecretString> passphrase_candidates(std::string_view secret);

// The letters and digits of the text (in the Unicode sense), each upper-cased
// with the full Unicode mapping. Anything else (hyphens, spaces, line breaks,
// punctuation, bytes that are not UTF-8) is dropped.
SecretString letters_and_digits_upper(std::string_view text);

}  // namespace bk::crypto
