#pragma once
// Texts seen as bytes and bytes read as texts.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/byte_text.hpp"

namespace bk::test {

// The bytes of `text`, viewed in place.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) { return util::as_bytes(text); }

// The text of `bytes`, copied.
inline std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(util::as_text(bytes)); }

}  // namespace bk::test
