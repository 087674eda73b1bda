#pragma once
// UTF-8 validity as the readers require it: no overlong forms, no surrogates,
// nothing above U+10FFFF.

#include <string_view>

namespace bk::record {

bool is_valid_utf8(std::string_view bytes);

}  // namespace bk::record
