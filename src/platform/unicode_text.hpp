#pragma once
// UTF-8 helpers for texts that come from the system (environment variables,
// host names, file names).

#include <cstddef>
#include <string>
#include <string_view>

namespace bk::platform {

// One step of UTF-8 decoding: the code point and the bytes it took, or, for an
// invalid sequence, `valid` false and the length of its longest invalid prefix.
struct Utf8Step {
  char32_t code_point;
  std::size_t length;
  bool valid;
};
Utf8Step decode_utf8_step(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);
// The text with each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);
// The number of UTF-16 code units of the text (an invalid byte counts as one).
std::size_t utf16_length(std::string_view text);
// True for the code points of the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);
// The valid UTF-8 text without leading and trailing Unicode white space.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace bk::platform
