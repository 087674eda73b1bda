#pragma once
// Texts quoted for messages and diagnostic output: between double quotes, with
// quotes, backslashes and control characters escaped by a backslash.

#include <cstddef>
#include <string>
#include <string_view>

namespace bk {

// The code point of the UTF-8 sequence at `pos` and its length in bytes; an
// invalid sequence gives `valid` false and length 1.
struct Utf8Unit {
  char32_t code_point;
  std::size_t length;
  bool valid;
};
Utf8Unit utf8_unit_at(std::string_view text, std::size_t pos);

// "a\"b\n\u{1b}": \" \\ \n \r \t \0 for their characters, other control
// characters (U+0000-U+001F, U+007F-U+009F) as \u{hex}, an invalid byte as \u{fffd}.
std::string debug_quoted(std::string_view text);

}  // namespace bk
