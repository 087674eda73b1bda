#pragma once
// Hexadecimal text of byte values: written in lower case, read in either case.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bk::util {

// Two lowercase digits a byte.
std::string to_hex(std::span<const std::uint8_t> bytes);
// The value of one hexadecimal digit (either case); -1 for any other character.
int hex_digit_value(char c);
// True for text made only of "0"-"9" and "a"-"f".
bool is_lower_hex(std::string_view text);

}  // namespace bk::util
