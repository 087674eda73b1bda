#include "engine/record/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace bk::record {

void append_float(std::string& out, double value) {
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  // sci is "d[.ddd]e[+-]XX"
  std::size_t e = sci.find('e');
  std::string digits;
  digits.push_back(sci[0]);
  if (e > 1) digits.append(sci.substr(2, e - 2));
  long exp = std::strtol(std::string(sci.substr(e + 1)).c_str(), nullptr, 10);
  long length = static_cast<long>(digits.size());
  long kk = exp + 1;           // position of the decimal point after the digits' start
  long k = kk - length;        // exponent of the last digit
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
}

std::string format_float(double value) {
  std::string out;
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  append_float(out, value);
  return out;
}

long decimal_magnitude(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  std::size_t e = text.find_first_of("eE");
  std::string_view mant = text.substr(0, e);
  long exp = 0;
  if (e != std::string_view::npos) {
    std::string_view ex = text.substr(e + 1);
    bool neg = !ex.empty() && ex.front() == '-';
    if (!ex.empty() && (ex.front() == '-' || ex.front() == '+')) ex.remove_prefix(1);
    for (char c : ex) {
      exp = exp * 10 + (c - '0');
      if (exp > 100000000) break;  // far beyond any double either way
    }
    if (neg) exp = -exp;
  }
  std::size_t dot = mant.find('.');
  long int_digits = static_cast<long>(dot == std::string_view::npos ? mant.size() : dot);
  long index = 0;  // index of the first non-zero digit among all mantissa digits
  bool found = false;
  for (char c : mant) {
    if (c == '.') continue;
    if (c != '0') {
      found = true;
      break;
    }
    ++index;
  }
  if (!found) return -1000000000;
  return int_digits - 1 - index + exp;
}

}  // namespace bk::record
