#pragma once
// The bytes that cannot stand as themselves inside a JSON string: the quote,
// the backslash and the control characters below U+0020. The reader's quick
// scan of a string stops at them; the writer escapes them.

#include <array>

namespace bk::record {

inline constexpr std::array<bool, 256> kJsonStringSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

}  // namespace bk::record
