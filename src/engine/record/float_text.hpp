#pragma once
// Floating point numbers as text: the shortest digits that read back to the same
// number, with ".0" on whole numbers ("1.0", "0.001", "1e16", "1.5e-7").

#include <string>
#include <string_view>

namespace bk::record {

std::string format_float(double value);
// Appends the same text (finite values only) to `out`.
void append_float(std::string& out, double value);
// For a number text "[-]digits[.digits][e[+-]digits]": the decimal exponent of
// its first significant digit (0 for "1.5", 2 for "123", -3 for "0.001").
long decimal_magnitude(std::string_view number_text);

}  // namespace bk::record
